// Entries of the same kind as the exports that the library does not export, and the handle
// helper the export files share.
#pragma once

#include "control/CameraInitOption.h"
#include "control/DeadPixelList.h"
#include "manager/ManagerProcess.h"
#include "QVDeviceDef.h"

class CameraControl;

// In a process other than the camera manager's (a child that fork() made of it), the exports that
// need the manager, and every export that takes a camera handle (a controller the manager
// opened), answer at once, before they look at their arguments: the manager's threads are not
// in that process, and the locks they held at the fork stay locked for ever. The answer is
// CAMERA_STATUS_NOT_SUPPORTED (a null pointer from the exports that return one): nothing the
// caller can change makes the call work in that process, so it is nothing to retry, and neither
// enumeration nor opening nor release answers it for any other reason (no camera is -16, a
// camera fault -1 or -52).
inline bool InAnotherProcess() {
    return CManagerProcess::Elsewhere();
}

// The first check of a handle-taking export: CAMERA_STATUS_NOT_SUPPORTED in another process,
// CAMERA_STATUS_PARAMETER_INVALID for a null handle, else 0.
inline int CheckHandle(HANDLE hCamera) {
    if (InAnotherProcess()) return CAMERA_STATUS_NOT_SUPPORTED;
    return hCamera == nullptr ? CAMERA_STATUS_PARAMETER_INVALID : CAMERA_STATUS_SUCCESS;
}

// A camera handle is the controller the manager created for it; the exports check it for null
// before they call this.
inline CameraControl* Control(HANDLE hCamera) {
    return static_cast<CameraControl*>(hCamera);
}

extern "C" {
// Sends the GigE software-trigger command to every camera of a subnet at once, from localIp;
// -6 for a null localIp, -1 when the socket cannot be bound or a send fails.
int CameraGigeBroadcastSoftTrigger(const char* localIp, int value);

// CameraInitEx3 with initialisation options (null: none); see CameraInitOption.
int CameraInitEx3WithParam(HANDLE* pHandle, const char* sn, CameraInitOption* pOptions);
// The connection-status callback (0 lost, 1 back; null removes it); the device's result, -1
// while the camera has no device.
int CameraSetConnectionStatusCallback(HANDLE hCamera, CameraConnectionStatusCallback pCallback,
                                      void* pContext);
// The device's second transfer request, with a value; -1 unless playing.
int CameraRequestTransferImageEx(HANDLE hCamera, int value);
// How often the camera was found lost since it was opened.
int CameraGetDeviceLostCount(HANDLE hCamera, int* pCount);
// 1 when the camera answers, 0 when it does not, 255 while it has no device (lost).
int CameraCheckConnection(HANDLE hCamera);
// The dead pixels of a frame of an even scene (mono 8 or 16 bits): pixels further than
// threshold from reference, where two of them meet in a 3 x 3 neighbourhood; the list points
// into the handle's storage until the next dead-pixel call or CameraUnInit.
int CameraFindDeadPixels(HANDLE hCamera, BYTE* pImage, stImageInfo* pInfo, int reference,
                         int threshold, tSdkDeadPixelList* pOut);
// The camera's stored dead-pixel table (-8 for one that is not a table) and writing one.
int CameraLoadDeadPixels(HANDLE hCamera, tSdkDeadPixelList* pOut);
int CameraSaveDeadPixels(HANDLE hCamera, tSdkDeadPixelList* pList);
}
