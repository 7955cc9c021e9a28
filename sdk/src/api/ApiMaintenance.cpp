// Exported entries of reboot and connection supervision.
#include "api/ApiInternal.h"
#include "control/CameraControl.h"
#include "QVCameraApi.h"

extern "C" int CameraReboot(HANDLE hCamera) {
    // Takes only the handle.
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraReboot();
}

extern "C" int CameraSetConnectionStatusCallback(HANDLE hCamera,
                                                 CameraConnectionStatusCallback pCallback,
                                                 void* pContext) {
    // Neither pCallback nor pContext is checked here.
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetConnectionStatusCallback(pCallback, pContext);
}

extern "C" int CameraGetDeviceLostCount(HANDLE hCamera, int* pCount) {
    if (const int r = CheckHandle(hCamera)) return r;
    // The count comes from GetLostCount, which returns a number and not a status, so past these
    // checks the export always returns CAMERA_STATUS_SUCCESS.
    if (pCount == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    *pCount = Control(hCamera)->GetLostCount();
    return CAMERA_STATUS_SUCCESS;
}

extern "C" int CameraCheckConnection(HANDLE hCamera) {
    // CheckHandle's failure codes are returned as plain ints before the byte cast below, so a null
    // handle gives PARAMETER_INVALID and not a value in 0 to 255.
    if (const int r = CheckHandle(hCamera)) return r;
    // 1 answering, 0 silent, 255 without a device (the -1 of a detached holder as a byte).
    return static_cast<uint8_t>(Control(hCamera)->CheckAlive());
}
