// Exported entries of initialisation and release: they check the handle pointer and the key
// texts and hand over to the camera manager.
#include "api/ApiInternal.h"
#include "manager/JNCameraMgr.h"
#include "QVCameraApi.h"

// pHandle is the output slot, so a null one is refused here. index is left to the manager.
extern "C" int CameraInit(HANDLE* pHandle, int index) {
    if (InAnotherProcess()) return CAMERA_STATUS_NOT_SUPPORTED;
    if (pHandle == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    return JNCameraMgr::GetInstance()->CameraInit(pHandle, index);
}

// paramMode and paramGroup reach the manager unchecked.
extern "C" int CameraInitEx(HANDLE* pHandle, int index, int paramMode, int paramGroup) {
    if (InAnotherProcess()) return CAMERA_STATUS_NOT_SUPPORTED;
    if (pHandle == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    return JNCameraMgr::GetInstance()->CameraInitEx(pHandle, index, paramMode, paramGroup);
}

extern "C" int CameraInitEx2(HANDLE* pHandle, const char* name) {
    if (InAnotherProcess()) return CAMERA_STATUS_NOT_SUPPORTED;
    // name must also be non-null, since the camera is chosen by it and not by an index.
    if (pHandle == nullptr || name == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    return JNCameraMgr::GetInstance()->CameraInitEx2(pHandle, name);
}

extern "C" int CameraInitEx3(HANDLE* pHandle, const char* sn) {
    if (InAnotherProcess()) return CAMERA_STATUS_NOT_SUPPORTED;
    // Opening by sn needs a non-null sn.
    if (pHandle == nullptr || sn == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    return JNCameraMgr::GetInstance()->CameraInitEx3(pHandle, sn);
}

extern "C" int CameraInitEx3WithParam(HANDLE* pHandle, const char* sn, CameraInitOption* pOptions) {
    if (InAnotherProcess()) return CAMERA_STATUS_NOT_SUPPORTED;
    // Only pHandle and sn are required. pOptions goes on as given.
    if (pHandle == nullptr || sn == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    return JNCameraMgr::GetInstance()->CameraInitEx3WithParam(pHandle, sn, pOptions);
}

extern "C" int CameraUnInit(HANDLE hCamera) {
    // Release goes through the manager's CameraDevUnInit and not through Control, because the
    // manager created the controller this handle stands for.
    if (const int r = CheckHandle(hCamera)) return r;
    return JNCameraMgr::GetInstance()->CameraDevUnInit(hCamera);
}
