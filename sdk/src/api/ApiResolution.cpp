// Exported entries of frame speed and resolution and the frame statistics. Each checks the handle
// and calls one controller method.
#include "api/ApiInternal.h"
#include "control/CameraControl.h"
#include "QVCameraApi.h"

extern "C" int CameraSetFrameSpeed(HANDLE hCamera, int speed) {
    // speed passes on unchecked.
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetFrameSpeed(speed);
}

extern "C" int CameraGetFrameSpeed(HANDLE hCamera, int* pSpeed) {
    // pSpeed is not checked here.
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetFrameSpeed(pSpeed);
}

extern "C" int CameraSetResolution(HANDLE hCamera, int index) {
    // index passes unchecked, so a negative or too large index is the controller's to refuse.
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetResolution(index);
}

extern "C" int CameraGetResolution(HANDLE hCamera, int* pIndex) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetResolution(pIndex);
}

extern "C" int CameraSetResolutionEx(HANDLE hCamera, tSdkResolution* pRes) {
    // pRes is not checked here.
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetResolutionEx(pRes);
}

extern "C" int CameraGetResolutionEx(HANDLE hCamera, int index, tSdkResolution* pRes) {
    // index selects which entry to read; pRes is not checked.
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetResolutionEx(index, pRes);
}

extern "C" int CameraGetCurResolution(HANDLE hCamera, tSdkResolution* pRes) {
    // pRes is not checked here.
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetCurResolution(pRes);
}

extern "C" int CameraGetOutImageSize(HANDLE hCamera, int* pWidth, int* pHeight) {
    // Neither output pointer is checked here.
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetOutImageSize(pWidth, pHeight);
}

extern "C" int CameraCustomizeResolution(HANDLE hCamera, tSdkResolution* pRes) {
    // pRes is not checked here.
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraCustomizeResolution(pRes);
}

extern "C" int CameraGetFrameStatistic(HANDLE hCamera, tSdkFrameStatistic* pStatistic) {
    // pStatistic is not checked here.
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetFrameStatistic(pStatistic);
}
