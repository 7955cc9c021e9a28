// Exported entries of image acquisition: play and pause, the frame callback, raw frames and the
// transfer mode. Each checks the handle and calls one controller method.
#include "api/ApiInternal.h"
#include "control/CameraControl.h"
#include "QVCameraApi.h"

extern "C" int CameraPlay(HANDLE hCamera) {
    // CheckHandle's nonzero status goes back to the caller unchanged, so a rejected handle never
    // reaches Control; each entry here repeats this guard before touching the controller.
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraPlay();
}

extern "C" int CameraPause(HANDLE hCamera) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraPause();
}

extern "C" int CameraSetCallbackFunction(HANDLE hCamera, CameraFrameCallback pCallback,
                                         void* pContext, CameraFrameCallback* pPrevious) {
    if (const int r = CheckHandle(hCamera)) return r;
    // The callback, its context and the pPrevious out pointer are handed on exactly as given; no
    // null check is made at this layer, so any rule about them rests with the controller.
    return Control(hCamera)->CameraSetCallbackFunction(pCallback, pContext, pPrevious);
}

extern "C" int CameraGetRawImageBuffer(HANDLE hCamera, CameraFrameHandle* pFrame, int timeoutMs) {
    if (const int r = CheckHandle(hCamera)) return r;
    // timeoutMs reaches the controller unaltered, with no range check here, and the controller's
    // status, success or failure, is what the entry returns.
    return Control(hCamera)->CameraGetRawImageBuffer(pFrame, timeoutMs);
}

extern "C" int CameraReleaseFrameHandle(HANDLE hCamera, CameraFrameHandle frame) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraReleaseFrameHandle(frame);
}

extern "C" int CameraSetImageTransferMode(HANDLE hCamera, int mode) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetImageTransferMode(mode);
}

extern "C" int CameraGetImageTransferMode(HANDLE hCamera, int* pMode) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetImageTransferMode(pMode);
}

extern "C" int CameraRequestTransferImage(HANDLE hCamera) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraRequestTransferImage();
}

// value is passed through unchecked, unlike the serial-number entries, which bound their level
// before calling the controller.
extern "C" int CameraRequestTransferImageEx(HANDLE hCamera, int value) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraRequestTransferImageEx(value);
}
