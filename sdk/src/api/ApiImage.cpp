// Exported entries of the image settings: lookup tables, sharpness, saturation and contrast, the
// output format, the Bayer algorithm, mirror, monochrome, black level and dead pixels. Each checks
// the handle, passes flags on as 0 or 1 and calls one controller method; flag getters widen the
// controller's one-byte answer.
#include "api/ApiInternal.h"
#include "control/CameraControl.h"
#include "QVCameraApi.h"

// ---- Lookup tables, gamma, contrast, sharpness and saturation ----

extern "C" int CameraSetLutMode(HANDLE hCamera, int mode) {
    // Each export here returns CheckHandle's nonzero status first, then the controller's result.
    // mode is not checked.
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetLutMode(mode);
}

extern "C" int CameraGetLutMode(HANDLE hCamera, int* pMode) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetLutMode(pMode);
}

// gamma passes on unchecked.
extern "C" int CameraSetGamma(HANDLE hCamera, int gamma) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetGamma(gamma);
}

extern "C" int CameraGetGamma(HANDLE hCamera, int* pGamma) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetGamma(pGamma);
}

// The LUT contrast setting is separate from CameraSetContrast further down. Each calls its own
// controller method.
extern "C" int CameraSetContrastLut(HANDLE hCamera, int contrast) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetContrastLut(contrast);
}

extern "C" int CameraGetContrastLut(HANDLE hCamera, int* pContrast) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetContrastLut(pContrast);
}

// preset goes on as given.
extern "C" int CameraSelectLutPreset(HANDLE hCamera, int preset) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSelectLutPreset(preset);
}

extern "C" int CameraGetLutPresetSel(HANDLE hCamera, int* pPreset) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetLutPresetSel(pPreset);
}

// channel and pLut are passed unchecked. The table length is not passed, so this wrapper cannot
// check it.
extern "C" int CameraSetCustomLut(HANDLE hCamera, int channel, USHORT* pLut) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetCustomLut(channel, pLut);
}

// The stored custom table for channel, as opposed to CameraGetCurrentLut below.
extern "C" int CameraGetCustomLut(HANDLE hCamera, int channel, USHORT* pLut) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetCustomLut(channel, pLut);
}

// Reads the table for channel through a different controller method from the custom-LUT getter
// above.
extern "C" int CameraGetCurrentLut(HANDLE hCamera, int channel, USHORT* pLut) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetCurrentLut(channel, pLut);
}

// sharpness passes on unchanged.
extern "C" int CameraSetSharpness(HANDLE hCamera, int sharpness) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetSharpness(sharpness);
}

extern "C" int CameraGetSharpness(HANDLE hCamera, int* pSharpness) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetSharpness(pSharpness);
}

// saturation passes on unchanged.
extern "C" int CameraSetSaturation(HANDLE hCamera, int saturation) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetSaturation(saturation);
}

extern "C" int CameraGetSaturation(HANDLE hCamera, int* pSaturation) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetSaturation(pSaturation);
}

// Goes to the controller's CameraSetContrast, not to CameraSetContrastLut.
extern "C" int CameraSetContrast(HANDLE hCamera, int contrast) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetContrast(contrast);
}

extern "C" int CameraGetContrast(HANDLE hCamera, int* pContrast) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetContrast(pContrast);
}

// ---- ISP output format, Bayer algorithm, mirror, monochrome, black level, dead pixels ----

extern "C" int CameraSetIspOutFormat(HANDLE hCamera, unsigned mediaType) {
    // mediaType is an unsigned code passed through as is.
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetIspOutFormat(mediaType);
}

extern "C" int CameraGetIspOutFormat(HANDLE hCamera, unsigned* pMediaType) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetIspOutFormat(pMediaType);
}

// Same as the ISP format, for the sensor's output pixel format.
extern "C" int CameraSetSensorOutPixelFormat(HANDLE hCamera, unsigned mediaType) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetSensorOutPixelFormat(mediaType);
}

extern "C" int CameraGetSensorOutPixelFormat(HANDLE hCamera, unsigned* pMediaType) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetSensorOutPixelFormat(pMediaType);
}

// mode passes on unchecked.
extern "C" int CameraSetBayerAlgMode(HANDLE hCamera, int mode) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetBayerAlgMode(mode);
}

// threshold passes on unchecked. Only the mode has a getter here; the threshold has none.
extern "C" int CameraSetBayerAlgThreshold(HANDLE hCamera, int threshold) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetBayerAlgThreshold(threshold);
}

extern "C" int CameraGetBayerAlgMode(HANDLE hCamera, int* pMode) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetBayerAlgMode(pMode);
}

// direction passes unchanged; only on is normalised to 0 or 1.
extern "C" int CameraSetMirror(HANDLE hCamera, int direction, int on) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetMirror(direction, on != 0 ? 1 : 0);
}

extern "C" int CameraGetMirror(HANDLE hCamera, int direction, int* pOn) {
    if (const int r = CheckHandle(hCamera)) return r;
    // Checked here because this wrapper writes *pOn itself.
    if (pOn == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    uint8_t flag = 0;
    // direction picks the axis; the byte comes back 0 or nonzero and is widened on the next line.
    const int r = Control(hCamera)->CameraGetMirror(direction, &flag);
    *pOn = flag != 0 ? 1 : 0;
    return r;
}

extern "C" int CameraSetMonochrome(HANDLE hCamera, int on) {
    if (const int r = CheckHandle(hCamera)) return r;
    // Flag normalised to 0 or 1.
    return Control(hCamera)->CameraSetMonochrome(on != 0 ? 1 : 0);
}

extern "C" int CameraGetMonochrome(HANDLE hCamera, int* pOn) {
    if (const int r = CheckHandle(hCamera)) return r;
    // Same flag-getter pattern: checked pointer, zeroed byte, widened answer.
    if (pOn == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    uint8_t flag = 0;
    const int r = Control(hCamera)->CameraGetMonochrome(&flag);
    *pOn = flag != 0 ? 1 : 0;
    return r;
}

// level passes on unchecked.
extern "C" int CameraSetBlackLevel(HANDLE hCamera, int level) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetBlackLevel(level);
}

extern "C" int CameraGetBlackLevel(HANDLE hCamera, int* pLevel) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetBlackLevel(pLevel);
}

extern "C" int CameraSetCorrectDeadPixel(HANDLE hCamera, int on) {
    if (const int r = CheckHandle(hCamera)) return r;
    // Flag normalised to 0 or 1.
    return Control(hCamera)->CameraSetCorrectDeadPixel(on != 0 ? 1 : 0);
}

extern "C" int CameraGetCorrectDeadPixel(HANDLE hCamera, int* pOn) {
    if (const int r = CheckHandle(hCamera)) return r;
    // The widened answer is written even when the controller reports failure.
    if (pOn == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    uint8_t flag = 0;
    const int r = Control(hCamera)->CameraGetCorrectDeadPixel(&flag);
    *pOn = flag != 0 ? 1 : 0;
    return r;
}

// pParam is not checked here.
extern "C" int CameraLscCalib(HANDLE hCamera, tSdkLscCalibParam* pParam) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraLscCalib(pParam);
}

// pParam is not checked here.
extern "C" int CameraLscCorrect(HANDLE hCamera, tSdkLscCorrectParam* pParam) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraLscCorrect(pParam);
}

extern "C" int CameraFindDeadPixels(HANDLE hCamera, BYTE* pImage, stImageInfo* pInfo, int reference,
                                    int threshold, tSdkDeadPixelList* pOut) {
    // Neither reference nor threshold is range-checked here, and the image pointers go on as
    // given.
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraFindDeadPixels(pImage, pInfo, reference, threshold, pOut);
}

// pOut is filled by the controller, which also decides whether what it read is a valid table.
extern "C" int CameraLoadDeadPixels(HANDLE hCamera, tSdkDeadPixelList* pOut) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraLoadDeadPixels(pOut);
}

// pList is passed as given.
extern "C" int CameraSaveDeadPixels(HANDLE hCamera, tSdkDeadPixelList* pList) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSaveDeadPixels(pList);
}
