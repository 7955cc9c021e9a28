// Exported entries of triggering, strobes, the I/O lines and the GigE stream settings. Each checks
// the handle (and the few pointers the entries check themselves) and calls one controller
// method.
#include "api/ApiInternal.h"
#include "control/CameraControl.h"
#include "QVCameraApi.h"

// Returns the status of whichever step stops it: a nonzero code from the handle check, otherwise
// the controller's own answer, passed back unchanged.
extern "C" int CameraSetTriggerMode(HANDLE hCamera, int mode) {
    // CheckHandle runs before Control is called, so the controller is looked up only for a handle
    // that passed. Any nonzero result returns at once and nothing reaches the controller.
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetTriggerMode(mode);
}

extern "C" int CameraGetTriggerMode(HANDLE hCamera, int* pMode) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetTriggerMode(pMode);
}

// The handle is the only input, and whatever status the controller gives for the trigger comes
// back unchanged.
extern "C" int CameraSoftTrigger(HANDLE hCamera) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSoftTrigger();
}

extern "C" int CameraSetTriggerFrameCount(HANDLE hCamera, int count) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetTriggerFrameCount(count);
}

extern "C" int CameraGetTriggerFrameCount(HANDLE hCamera, int* pCount) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetTriggerFrameCount(pCount);
}

extern "C" int CameraSetTriggerDelayTime(HANDLE hCamera, UINT delay) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetTriggerDelayTime(delay);
}

extern "C" int CameraGetTriggerDelayTime(HANDLE hCamera, UINT* pDelay) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetTriggerDelayTime(pDelay);
}

// The input number and the time go to the controller as given. Neither is range-checked here, so
// an input number outside the camera's lines is for the controller to answer.
extern "C" int CameraSetTriggerJitterTime(HANDLE hCamera, int input, UINT time) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetTriggerJitterTime(input, time);
}

extern "C" int CameraGetTriggerJitterTime(HANDLE hCamera, int input, UINT* pTime) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetTriggerJitterTime(input, pTime);
}

extern "C" int CameraSetTriggerSignalType(HANDLE hCamera, int input, int type) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetTriggerSignalType(input, type);
}

extern "C" int CameraGetTriggerSignalType(HANDLE hCamera, int input, int* pType) {
    if (const int r = CheckHandle(hCamera)) return r;
    // The caller's int changes only when the controller answers 0.
    int value = 0;
    // The controller writes into the local value, not the caller's int. A null pType is passed on
    // as null, so the controller meets the same null it would see in a direct call.
    const int r =
        Control(hCamera)->CameraGetTriggerSignalType(input, pType != nullptr ? &value : nullptr);
    if (r == CAMERA_STATUS_SUCCESS) *pType = value;
    return r;
}

extern "C" int CameraSetStrobeMode(HANDLE hCamera, int output, int mode) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetStrobeMode(output, mode);
}

extern "C" int CameraGetStrobeMode(HANDLE hCamera, int output, int* pMode) {
    if (const int r = CheckHandle(hCamera)) return r;
    // The caller's int changes only when the controller answers 0.
    int value = 0;
    // This uses the same routing as the trigger signal type getter. The output number goes through
    // as given, and only the pointer is swapped for the local.
    const int r =
        Control(hCamera)->CameraGetStrobeMode(output, pMode != nullptr ? &value : nullptr);
    if (r == CAMERA_STATUS_SUCCESS) *pMode = value;
    return r;
}

extern "C" int CameraSetStrobeDelayTime(HANDLE hCamera, int output, UINT delay) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetStrobeDelayTime(output, delay);
}

extern "C" int CameraGetStrobeDelayTime(HANDLE hCamera, int output, UINT* pDelay) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetStrobeDelayTime(output, pDelay);
}

extern "C" int CameraSetStrobePulseWidth(HANDLE hCamera, int output, UINT width) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetStrobePulseWidth(output, width);
}

extern "C" int CameraGetStrobePulseWidth(HANDLE hCamera, int output, UINT* pWidth) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetStrobePulseWidth(output, pWidth);
}

extern "C" int CameraSetStrobePolarity(HANDLE hCamera, int output, int polarity) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetStrobePolarity(output, polarity);
}

extern "C" int CameraGetStrobePolarity(HANDLE hCamera, int output, int* pPolarity) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetStrobePolarity(output, pPolarity);
}

extern "C" int CameraSetOutputIOMode(HANDLE hCamera, int output, int mode) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetOutputIOMode(output, mode);
}

extern "C" int CameraGetOutputIOMode(HANDLE hCamera, int output, int* pMode) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetOutputIOMode(output, pMode);
}

extern "C" int CameraSetInputIOMode(HANDLE hCamera, int input, int mode) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetInputIOMode(input, mode);
}

extern "C" int CameraGetInputIOMode(HANDLE hCamera, int input, int* pMode) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetInputIOMode(input, pMode);
}

extern "C" int CameraSetOutputIOState(HANDLE hCamera, int output, int state) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetOutputIOState(output, state);
}

extern "C" int CameraGetOutputIOState(HANDLE hCamera, int output, int* pState) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetOutputIOState(output, pState);
}

// Period and duty are handed over together in one call. No relation between them, such as duty not
// exceeding period, is checked here.
extern "C" int CameraSetOutputIOPWM(HANDLE hCamera, int output, UINT period, UINT duty) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetOutputIOPWM(output, period, duty);
}

// Both out-pointers go to the controller as given, null or not, so any check of them is the
// controller's.
extern "C" int CameraGetOutputIOPWM(HANDLE hCamera, int output, UINT* pPeriod, UINT* pDuty) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetOutputIOPWM(output, pPeriod, pDuty);
}

extern "C" int CameraGetInputIOState(HANDLE hCamera, int input, UINT* pState) {
    if (const int r = CheckHandle(hCamera)) return r;
    // This getter rejects a null pState itself, and only after the handle check. With both a bad
    // handle and a null pointer, the handle's error is the one reported.
    if (pState == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    return Control(hCamera)->CameraGetInputIOState(input, pState);
}

extern "C" int CameraGigeSetTransPacketSize(HANDLE hCamera, int size) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGigeSetTransPacketSize(size);
}

extern "C" int CameraGigeGetTransPacketSize(HANDLE hCamera, int* pSize) {
    if (const int r = CheckHandle(hCamera)) return r;
    // This follows the same order as the input-state getter: handle check, then the null test. The
    // controller is only called here with a non-null pointer.
    if (pSize == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    return Control(hCamera)->CameraGigeGetTransPacketSize(pSize);
}

// The signed value is reinterpreted, not clamped. For example, -1 reaches the controller as
// 4294967295, and 0 stays 0.
extern "C" int CameraGigeSetPacketDelayTime(HANDLE hCamera, int delay) {
    if (const int r = CheckHandle(hCamera)) return r;
    // The delay is unsigned to the camera: a negative one counts as above the limit.
    return Control(hCamera)->CameraGigeSetPacketDelayTime(static_cast<uint32_t>(delay));
}

extern "C" int CameraGigeGetPacketDelayTime(HANDLE hCamera, int* pDelay) {
    if (const int r = CheckHandle(hCamera)) return r;
    // As with the packet size, a null pDelay is refused before the controller is reached. The
    // value read comes back through the caller's int.
    if (pDelay == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    return Control(hCamera)->CameraGigeGetPacketDelayTime(pDelay);
}

// The flag and the three numbers a, b and c pass through unchanged and in this order. Nothing here
// relates them to one another.
extern "C" int CameraGigeSetResend(HANDLE hCamera, int enable, int a, int b, int c) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGigeSetResend(enable, a, b, c);
}

// Unlike the packet size getter, this passes pSize to the controller unchecked, so a null pointer
// is the controller's case to answer.
extern "C" int CameraGigeGetOptimalPacketSize(HANDLE hCamera, int* pSize) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGigeGetOptimalPacketSize(pSize);
}
