// Exported entries of frames for the host: frame descriptors, timestamps and frame numbers,
// processed frames and snapshots. Each checks the handle and calls one controller method.
#include "api/ApiInternal.h"
#include "control/CameraControl.h"
#include "QVCameraApi.h"

// This export returns a pointer, so it cannot pass on CheckHandle's status. A null handle and a
// forked child both give nullptr instead.
extern "C" BYTE* CameraGetImageInfo(HANDLE hCamera, CameraFrameHandle frame, stImageInfo* pInfo) {
    if (hCamera == nullptr || InAnotherProcess()) return nullptr;
    return Control(hCamera)->CameraGetImageInfo(frame, pInfo);
}

// The frame handle and pTimestamp are passed unchecked.
extern "C" int CameraGetImageTimestamp(HANDLE hCamera, CameraFrameHandle frame,
                                       uint64_t* pTimestamp) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetImageTimestamp(frame, pTimestamp);
}

// Same as the timestamp getter, with the frame number.
extern "C" int CameraGetImageFrameNo(HANDLE hCamera, CameraFrameHandle frame, uint64_t* pFrameNo) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetImageFrameNo(frame, pFrameNo);
}

// Takes only the handle.
extern "C" int CameraResetTimestamp(HANDLE hCamera) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraResetTimestamp();
}

// pRaw and pOut go on as given. No buffer size is passed, so the sizes are not checked here.
extern "C" int CameraGetOutImageBuffer(HANDLE hCamera, stImageInfo* pInfo, BYTE* pRaw, BYTE* pOut) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetOutImageBuffer(pInfo, pRaw, pOut);
}

// Same nullptr answer as CameraGetImageInfo for a null handle or another process. timeoutMs is an
// int passed unchanged.
extern "C" BYTE* CameraGetImageBufferEx(HANDLE hCamera, stImageInfo* pInfo, int timeoutMs) {
    if (hCamera == nullptr || InAnotherProcess()) return nullptr;
    return Control(hCamera)->CameraGetImageBufferEx(pInfo, timeoutMs);
}

// Unlike the Ex form, this one returns a status and fills the caller's pOut.
extern "C" int CameraGetImageBufferEx1(HANDLE hCamera, BYTE* pOut, stImageInfo* pInfo,
                                       int timeoutMs) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetImageBufferEx1(pOut, pInfo, timeoutMs);
}

// Like Ex1, with a timestamp output as well.
extern "C" int CameraGetImageBufferEx2(HANDLE hCamera, BYTE* pOut, stImageInfo* pInfo,
                                       uint64_t* pTimestamp, int timeoutMs) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetImageBufferEx2(pOut, pInfo, pTimestamp, timeoutMs);
}

// Pointer-returning form again. A null handle or a forked child gives nullptr before the
// controller is asked.
extern "C" BYTE* CameraGetImageBufferEx3(HANDLE hCamera, stImageInfo* pInfo, uint64_t* pTimestamp,
                                         int timeoutMs) {
    if (hCamera == nullptr || InAnotherProcess()) return nullptr;
    return Control(hCamera)->CameraGetImageBufferEx3(pInfo, pTimestamp, timeoutMs);
}

// The timeout here is an unsigned UINT, unlike the int timeouts of the Ex functions, so no
// negative value can be passed.
extern "C" int CameraSnapToBuffer(HANDLE hCamera, CameraFrameHandle* pFrame, stImageInfo* pInfo,
                                  BYTE** ppData, UINT timeoutMs) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSnapToBuffer(pFrame, pInfo, ppData, timeoutMs);
}

// pRes is not checked here, for the setter or the getter below.
extern "C" int CameraSetResolutionForSnap(HANDLE hCamera, tSdkResolution* pRes) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetResolutionForSnap(pRes);
}

extern "C" int CameraGetResolutionForSnap(HANDLE hCamera, tSdkResolution* pRes) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetResolutionForSnap(pRes);
}
