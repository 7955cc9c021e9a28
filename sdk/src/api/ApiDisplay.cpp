// Exported entries of display, overlay and text. Each checks the handle and calls one
// controller method; CameraDrawText takes no camera and draws by itself.
#include "api/ApiInternal.h"
#include "control/CameraControl.h"
#include "display/TextDrawing.h"
#include "QVCameraApi.h"

extern "C" int CameraDisplayInit(HANDLE hCamera, uintptr_t window) {
    // A nonzero CheckHandle status returns at once, before Control is reached; every entry here
    // except CameraDrawText begins this way.
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraDisplayInit(window);
}

extern "C" int CameraSetDisplayMode(HANDLE hCamera, int mode) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetDisplayMode(mode);
}

extern "C" int CameraSetDisplayScaleRadio(HANDLE hCamera, int scale) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetDisplayScaleRadio(scale);
}

extern "C" int CameraSetDisplayOffset(HANDLE hCamera, int x, int y) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetDisplayOffset(x, y);
}

extern "C" int CameraSetDisplaySize(HANDLE hCamera, int width, int height) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetDisplaySize(width, height);
}

extern "C" int CameraSetCrossLine(HANDLE hCamera, int line, int x, int y, UINT colour,
                                  int visible) {
    if (const int r = CheckHandle(hCamera)) return r;
    // visible is narrowed to 0 or 1, so 7 reaches the controller as 1; line, coordinates and
    // colour pass through unchecked.
    return Control(hCamera)->CameraSetCrossLine(line, x, y, colour, visible != 0 ? 1 : 0);
}

extern "C" int CameraGetCrossLine(HANDLE hCamera, int line, int* pX, int* pY, UINT* pColour,
                                  int* pVisible) {
    if (const int r = CheckHandle(hCamera)) return r;
    // The controller writes the visibility into a byte that starts at 0, so the caller's int
    // receives 0 if the controller leaves it alone; pX, pY and pColour go straight through.
    uint8_t visible = 0;
    const int r = Control(hCamera)->CameraGetCrossLine(line, pX, pY, pColour, &visible);
    // Unlike the other out pointers, pVisible may be null here; when given, it is set to 0 or 1
    // even if r reports a failure.
    if (pVisible != nullptr) *pVisible = visible != 0 ? 1 : 0;
    return r;
}

extern "C" int CameraImageOverlay(HANDLE hCamera, BYTE* pImage, stImageInfo* pInfo) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraImageOverlay(pImage, pInfo);
}

extern "C" int CameraDisplay(HANDLE hCamera, BYTE* pImage, stImageInfo* pInfo) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraDisplay(pImage, pInfo);
}

extern "C" int CameraSetDisplayCallbackFun(HANDLE hCamera, CameraDisplayCallback pCallback,
                                           void* pContext, CameraDisplayCallback* pPrevious) {
    if (const int r = CheckHandle(hCamera)) return r;
    return Control(hCamera)->CameraSetDisplayCallbackFun(pCallback, pContext, pPrevious);
}

extern "C" int CameraDrawText(BYTE* pImage, stImageInfo* pInfo, const char* pFont, int a, int b,
                              const char* pText, int x, int y, int width, int height, UINT colour) {
    // No camera handle exists to check, so the drawing routine's status is returned directly and
    // any check of pImage, pInfo or the text is left to it.
    return qv::display::DrawTextOnImage(pImage, pInfo, pFont, a, b, pText, x, y, width, height,
                                        colour);
}
