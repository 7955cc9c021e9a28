// Exported entries of exposure and white balance. Each checks the handle, passes flags on as 0 or 1
// and calls one controller method; flag getters widen the controller's one-byte answer.
#include "api/ApiInternal.h"
#include "control/CameraControl.h"
#include "QVCameraApi.h"

// ---- Exposure ----

extern "C" int CameraSetAeState(HANDLE hCamera, int on) {
    // CheckHandle gives 0 on success, so the if-with-initialiser returns only a nonzero status.
    // For example, a null handle in the manager's own process returns PARAMETER_INVALID without
    // touching the controller.
    if (const int r = CheckHandle(hCamera)) return r;
    // Any nonzero on becomes 1, so 2 and -1 both reach the controller as 1.
    return Control(hCamera)->CameraSetAeState(on != 0 ? 1 : 0);
}

extern "C" int CameraGetAeState(HANDLE hCamera, int* pOn) {
    if (const int r = CheckHandle(hCamera)) return r;
    // Checked here and not left to the controller, because this wrapper itself writes through pOn
    // after the call.
    if (pOn == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    // Starts at 0, so a controller call that leaves the byte untouched reports off.
    uint8_t flag = 0;
    // *pOn is written on the next line even when r is a failure code, so the caller should test
    // the return before trusting *pOn.
    const int r = Control(hCamera)->CameraGetAeState(&flag);
    *pOn = flag != 0 ? 1 : 0;
    return r;
}

// The unsigned 16-bit parameter means no negative target can arrive. There is no upper bound here.
extern "C" int CameraSetAeTarget(HANDLE hCamera, USHORT target) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetAeTarget(target);
}

extern "C" int CameraGetAeTarget(HANDLE hCamera, USHORT* pTarget) {
    if (const int r = CheckHandle(hCamera)) return r;
    // Unlike the flag getters, pTarget is not checked here; a null pointer goes to the controller.
    return Control(hCamera)->CameraGetAeTarget(pTarget);
}

// gain goes on unchanged, with no range check against the AE gain range below.
extern "C" int CameraSetAnalogGain(HANDLE hCamera, int gain) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetAnalogGain(gain);
}

extern "C" int CameraGetAnalogGain(HANDLE hCamera, int* pGain) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetAnalogGain(pGain);
}

// The double is not checked here, so zero, negative or NaN values are the controller's to refuse.
extern "C" int CameraSetExposureTime(HANDLE hCamera, double us) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetExposureTime(us);
}

extern "C" int CameraGetExposureTime(HANDLE hCamera, double* pUs) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetExposureTime(pUs);
}

// Only a getter exists here. The line time has no setter among these exports.
extern "C" int CameraGetExposureLineTime(HANDLE hCamera, double* pUs) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetExposureLineTime(pUs);
}

extern "C" int CameraGetFrameTime(HANDLE hCamera, double* pUs) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetFrameTime(pUs);
}

// No check that width and height are positive or that the window lies inside the frame.
extern "C" int CameraSetAeWindow(HANDLE hCamera, int left, int top, int width, int height) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetAeWindow(left, top, width, height);
}

// Any of the four output pointers may be null as far as this wrapper goes.
extern "C" int CameraGetAeWindow(HANDLE hCamera, int* pLeft, int* pTop, int* pWidth, int* pHeight) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetAeWindow(pLeft, pTop, pWidth, pHeight);
}

extern "C" int CameraSetAeWinVisible(HANDLE hCamera, int visible) {
    if (const int r = CheckHandle(hCamera)) return r;
    // Same normalisation as the AE state: every nonzero visible becomes 1.
    return Control(hCamera)->CameraSetAeWinVisible(visible != 0 ? 1 : 0);
}

extern "C" int CameraGetAeWinVisible(HANDLE hCamera, int* pVisible) {
    if (const int r = CheckHandle(hCamera)) return r;
    // Same pattern as CameraGetAeState: the pointer is checked, a zeroed byte is read back, and it
    // is widened to 0 or 1.
    if (pVisible == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    uint8_t flag = 0;
    const int r = Control(hCamera)->CameraGetAeWinVisible(&flag);
    *pVisible = flag != 0 ? 1 : 0;
    return r;
}

extern "C" int CameraSetAntiFlick(HANDLE hCamera, int on) {
    if (const int r = CheckHandle(hCamera)) return r;
    // Normalised to 0 or 1 like the other flag setters.
    return Control(hCamera)->CameraSetAntiFlick(on != 0 ? 1 : 0);
}

extern "C" int CameraGetAntiFlick(HANDLE hCamera, int* pOn) {
    if (const int r = CheckHandle(hCamera)) return r;
    if (pOn == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    uint8_t flag = 0;
    const int r = Control(hCamera)->CameraGetAntiFlick(&flag);
    *pOn = flag != 0 ? 1 : 0;
    return r;
}

// frequency is a value, not a flag, so it passes on without the 0/1 normalisation.
extern "C" int CameraSetLightFrequency(HANDLE hCamera, int frequency) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetLightFrequency(frequency);
}

extern "C" int CameraGetLightFrequency(HANDLE hCamera, int* pFrequency) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetLightFrequency(pFrequency);
}

// mode passes on unchecked.
extern "C" int CameraSetAeExposureMode(HANDLE hCamera, int mode) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetAeExposureMode(mode);
}

extern "C" int CameraGetAeExposureMode(HANDLE hCamera, int* pMode) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetAeExposureMode(pMode);
}

// The pair is passed in the given order. This wrapper does not check minUs <= maxUs, so swapped
// bounds reach the controller.
extern "C" int CameraSetAeExposureRange(HANDLE hCamera, double minUs, double maxUs) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetAeExposureRange(minUs, maxUs);
}

extern "C" int CameraGetAeExposureRange(HANDLE hCamera, double* pMinUs, double* pMaxUs) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetAeExposureRange(pMinUs, pMaxUs);
}

// As with the exposure range, the order of minGain and maxGain is left to the controller.
extern "C" int CameraSetAeAnalogGainRange(HANDLE hCamera, int minGain, int maxGain) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetAeAnalogGainRange(minGain, maxGain);
}

extern "C" int CameraGetAeAnalogGainRange(HANDLE hCamera, int* pMin, int* pMax) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetAeAnalogGainRange(pMin, pMax);
}

// ---- White balance ----

extern "C" int CameraSetWbMode(HANDLE hCamera, int automatic) {
    // automatic is normalised to 0 or 1, so 1 asks for automatic and 0 for manual white balance.
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetWbMode(automatic != 0 ? 1 : 0);
}

extern "C" int CameraGetWbMode(HANDLE hCamera, int* pAutomatic) {
    if (const int r = CheckHandle(hCamera)) return r;
    // Checked here because the wrapper writes *pAutomatic itself after the call.
    if (pAutomatic == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    uint8_t flag = 0;
    const int r = Control(hCamera)->CameraGetWbMode(&flag);
    *pAutomatic = flag != 0 ? 1 : 0;
    return r;
}

// Three separate channel gains. Each is an unsigned 16-bit value, so none can be negative.
extern "C" int CameraSetGain(HANDLE hCamera, USHORT red, USHORT green, USHORT blue) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetGain(red, green, blue);
}

extern "C" int CameraGetGain(HANDLE hCamera, USHORT* pRed, USHORT* pGreen, USHORT* pBlue) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetGain(pRed, pGreen, pBlue);
}

// Takes only the handle.
extern "C" int CameraSetOnceWB(HANDLE hCamera) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetOnceWB();
}

// As with the AE window, the rectangle is not checked here.
extern "C" int CameraSetWbWindow(HANDLE hCamera, int left, int top, int width, int height) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetWbWindow(left, top, width, height);
}

extern "C" int CameraGetWbWindow(HANDLE hCamera, int* pLeft, int* pTop, int* pWidth, int* pHeight) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetWbWindow(pLeft, pTop, pWidth, pHeight);
}

extern "C" int CameraSetWbWinVisible(HANDLE hCamera, int visible) {
    if (const int r = CheckHandle(hCamera)) return r;
    // visible becomes 0 or 1 before the controller sees it.
    return Control(hCamera)->CameraSetWbWinVisible(visible != 0 ? 1 : 0);
}

extern "C" int CameraGetWbWinVisible(HANDLE hCamera, int* pVisible) {
    if (const int r = CheckHandle(hCamera)) return r;
    // The same flag-getter pattern as the AE window visibility.
    if (pVisible == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    uint8_t flag = 0;
    const int r = Control(hCamera)->CameraGetWbWinVisible(&flag);
    *pVisible = flag != 0 ? 1 : 0;
    return r;
}
