// Exported entries of enumeration, the index query and the GigE IP settings: they check their
// own few arguments and hand over to the camera manager.
#include "api/ApiInternal.h"
#include "manager/JNCameraMgr.h"
#include "QVCameraApi.h"

// The process check comes before the null check, so in a forked child even a null pCount answers
// CAMERA_STATUS_NOT_SUPPORTED and not CAMERA_STATUS_PARAMETER_INVALID.
extern "C" int CameraEnumerateDevice(int* pCount) {
    if (InAnotherProcess()) return CAMERA_STATUS_NOT_SUPPORTED;
    if (pCount == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    return JNCameraMgr::GetInstance()->CameraEnumerateDevice(pCount);
}

// Only pCount is checked here. flags reaches the manager as given, 0 and any other bit pattern
// included.
extern "C" int CameraEnumerateDeviceEx(int* pCount, int flags) {
    if (InAnotherProcess()) return CAMERA_STATUS_NOT_SUPPORTED;
    if (pCount == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    return JNCameraMgr::GetInstance()->CameraEnumerateDeviceEx(pCount, flags);
}

// n is the shared length of the three parallel arrays fds, vidPid and paths. With n of 0 all three
// may be null. With n of 2 and any one of them null, the call returns PARAMETER_INVALID before the
// manager is asked. A negative n is refused.
extern "C" int CameraEnumerateDeviceFromOpenedDevList(int* pCount, int n, int* fds,
                                                      unsigned* vidPid, char** paths) {
    if (InAnotherProcess()) return CAMERA_STATUS_NOT_SUPPORTED;
    if (pCount == nullptr || n < 0) return CAMERA_STATUS_PARAMETER_INVALID;
    if (n > 0 && (fds == nullptr || vidPid == nullptr || paths == nullptr))
        return CAMERA_STATUS_PARAMETER_INVALID;
    return JNCameraMgr::GetInstance()->CameraEnumerateDeviceFromOpenedDevList(pCount, n, fds,
                                                                              vidPid, paths);
}

// Neither index nor pInfo is checked here, so a negative or too large index and a null pInfo are
// left to the manager.
extern "C" int CameraGetEnumIndexInfo(int index, tDevInfo* pInfo) {
    if (InAnotherProcess()) return CAMERA_STATUS_NOT_SUPPORTED;
    return JNCameraMgr::GetInstance()->CameraGetEnumIndexInfo(index, pInfo);
}

// Only sn is checked. pConfig passes to the manager as it is, null included, here and in
// CameraGigeSetIp.
extern "C" int CameraGigeGetIp(const char* sn, tGigeIpConfig* pConfig) {
    if (InAnotherProcess()) return CAMERA_STATUS_NOT_SUPPORTED;
    if (sn == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    return JNCameraMgr::GetInstance()->CameraGigeGetIp(sn, pConfig);
}

extern "C" int CameraGigeSetIp(const char* sn, tGigeIpConfig* pConfig) {
    if (InAnotherProcess()) return CAMERA_STATUS_NOT_SUPPORTED;
    if (sn == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    return JNCameraMgr::GetInstance()->CameraGigeSetIp(sn, pConfig);
}

// value is not checked or narrowed here.
extern "C" int CameraGigeBroadcastSoftTrigger(const char* localIp, int value) {
    if (InAnotherProcess()) return CAMERA_STATUS_NOT_SUPPORTED;
    if (localIp == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    return JNCameraMgr::GetInstance()->CameraGigeBroadcastSoftTrigger(localIp, value);
}
