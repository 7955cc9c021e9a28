// Exported entries of device information and integer values, parameter groups, serial numbers,
// user data, names, firmware upgrade and the settings pages. Each checks the handle (and the
// serial-number levels) and calls one controller method.
#include "api/ApiInternal.h"
#include "control/CameraControl.h"
#include "QVCameraApi.h"

// ---- Capability and device information ----

extern "C" int CameraGetCapability(HANDLE hCamera, tSdkCapability* pCapability) {
    // The guard comes first in every entry here: a nonzero status from CheckHandle is returned
    // before Control is called, so no controller method sees a handle that failed the check.
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetCapability(pCapability);
}

extern "C" int CameraGetCurDevInfo(HANDLE hCamera, CameraCurDevInfo* pInfo) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetCurDevInfo(pInfo);
}

extern "C" int CameraGetDeviceType(HANDLE hCamera, int* pType) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetDeviceType(pType);
}

// pVersion carries no length, so the buffer's needed size is set by what the controller writes;
// this layer checks neither its size nor whether it is null.
extern "C" int CameraGetFirmwareVision(HANDLE hCamera, char* pVersion) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetFirmwareVision(pVersion);
}

extern "C" int CameraGetInerfaceVersion(HANDLE hCamera, char* pVersion) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetInerfaceVersion(pVersion);
}

extern "C" int CameraGetIntValue(HANDLE hCamera, int id, int* pValue) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetIntValue(id, pValue);
}

extern "C" int CameraSetIntValue(HANDLE hCamera, int id, int value) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetIntValue(id, value);
}

// ---- Parameter groups and files ----

extern "C" int CameraSetParameterMode(HANDLE hCamera, int mode) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetParameterMode(mode);
}

extern "C" int CameraGetParameterMode(HANDLE hCamera, int* pMode) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetParameterMode(pMode);
}

// group is not range-checked here, unlike the serial-number level below; any invalid value is for
// the controller to reject.
extern "C" int CameraSaveParameter(HANDLE hCamera, int group) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSaveParameter(group);
}

extern "C" int CameraLoadParameter(HANDLE hCamera, int group) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraLoadParameter(group);
}

extern "C" int CameraSaveParameterToFile(HANDLE hCamera, const char* path) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSaveParameterToFile(path);
}

extern "C" int CameraReadParameterFromFile(HANDLE hCamera, const char* path) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraReadParameterFromFile(path);
}

extern "C" int CameraGetCurrentParameterGroup(HANDLE hCamera, int* pGroup) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetCurrentParameterGroup(pGroup);
}

// ---- Serial number, user data and names ----

extern "C" int CameraWriteSN(HANDLE hCamera, BYTE* pSn, int level) {
    if (const int r = CheckHandle(hCamera)) return r;
    // Writing takes only levels 1 and 2, while reading also takes 0: level 0 passed to
    // CameraWriteSN returns CAMERA_STATUS_PARAMETER_INVALID without calling the controller, but
    // CameraReadSN with level 0 goes through.
    if (level != 1 && level != 2) return CAMERA_STATUS_PARAMETER_INVALID;
    return Control(hCamera)->CameraWriteSN(pSn, level);
}

extern "C" int CameraReadSN(HANDLE hCamera, BYTE* pSn, int level) {
    if (const int r = CheckHandle(hCamera)) return r;
    // Both ends are checked on the signed int, so a negative level such as -1 fails here, as does
    // 3.
    if (level < 0 || level > 2) return CAMERA_STATUS_PARAMETER_INVALID;
    return Control(hCamera)->CameraReadSN(pSn, level);
}

// offset and length go through unchecked; any bound on the user-data area is for the controller to
// enforce.
extern "C" int CameraSaveUserData(HANDLE hCamera, UINT offset, BYTE* pData, UINT length) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSaveUserData(offset, pData, length);
}

extern "C" int CameraLoadUserData(HANDLE hCamera, UINT offset, BYTE* pData, UINT length) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraLoadUserData(offset, pData, length);
}

extern "C" int CameraGetFriendlyName(HANDLE hCamera, char* pName) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraGetFriendlyName(pName);
}

extern "C" int CameraSetFriendlyName(HANDLE hCamera, const char* pName) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetFriendlyName(pName);
}

// ---- Firmware upgrade ----

extern "C" int CameraUpgrade(HANDLE hCamera, const char* path,
                             CameraUpgradeProgressCallback pProgress, void* pContext) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraUpgrade(path, pProgress, pContext);
}

extern "C" int CameraCheckFwUpdate(HANDLE hCamera, int* pNeedUpdate) {
    if (const int r = CheckHandle(hCamera)) return r;
    // pNeedUpdate is checked before the controller runs, since the result is written through it
    // after the call whatever the status.
    if (pNeedUpdate == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    // The controller reports through a byte; starting it at 0 means the caller reads 0 if the
    // controller leaves it untouched.
    uint8_t flag = 0;
    // Any nonzero byte becomes 1 and zero stays 0, and pNeedUpdate is set whatever status comes
    // back, so on failure the caller still gets a 0 or 1 and must look at the return value first.
    const int r = Control(hCamera)->CameraCheckFwUpdate(&flag);
    *pNeedUpdate = flag != 0 ? 1 : 0;
    return r;
}

// ---- Settings pages ----

extern "C" int CameraShowSettingPage(HANDLE hCamera, int show) {
    if (const int r = CheckHandle(hCamera)) return r;
    // show is narrowed to 0 or 1 before the call, so a caller passing 5 or -1 is treated exactly
    // like one passing 1.
    return Control(hCamera)->CameraShowSettingPage(show != 0 ? 1 : 0);
}

// pages travels as an integer wide enough to hold a pointer, and index is not bounded at this
// layer.
extern "C" int CameraSetActivePage(HANDLE hCamera, uintptr_t pages, int index) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetActivePage(pages, index);
}

extern "C" int CameraCreateSettingPageEx(HANDLE hCamera) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraCreateSettingPageEx();
}

extern "C" int CameraCustomizeReferWin(HANDLE hCamera, int type, uintptr_t parent, int* pLeft,
                                       int* pTop, int* pWidth, int* pHeight) {
    if (const int r = CheckHandle(hCamera)) return r;
    (void)type;
    (void)parent;
    (void)pLeft;
    (void)pTop;
    (void)pWidth;
    (void)pHeight;
    return Control(hCamera)->CameraCustomizeReferWin();
}
