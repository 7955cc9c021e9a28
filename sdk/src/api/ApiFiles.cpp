// Exported entries of image files and AVI recording. Each checks the handle and calls one
// controller method.
#include "api/ApiInternal.h"
#include "control/CameraControl.h"
#include "QVCameraApi.h"

// Neither path, pImage nor pInfo is checked here. type and quality go on unchanged.
extern "C" int CameraSaveImage(HANDLE hCamera, const char* path, BYTE* pImage, stImageInfo* pInfo,
                               int type, int quality) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSaveImage(path, pImage, pInfo, type, quality);
}

// path, format, quality and frameRate all reach the controller unchecked.
extern "C" int CameraStartRecord(HANDLE hCamera, const char* path, int format, int quality,
                                 int frameRate) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraStartRecord(path, format, quality, frameRate);
}

// pImage and pInfo are passed as given.
extern "C" int CameraPushOneFrame(HANDLE hCamera, BYTE* pImage, stImageInfo* pInfo) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraPushOneFrame(pImage, pInfo);
}

// Takes only the handle.
extern "C" int CameraStopRecord(HANDLE hCamera) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraStopRecord();
}
