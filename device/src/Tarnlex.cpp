// The station's six exported functions.
#include "Tarnlex.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "Qvcam.h"
#include "QVCameraApi.h"
#include "Tarn.h"
#include "TarnLog.h"
#include "Wcam.h"

namespace {

// Guards g_running and serialises opening, releasing and the release at exit or unload.
std::mutex g_lifecycleMutex;
// True from a successful open to the release. Written under the mutex; read without it by the
// fork handler.
std::atomic<bool> g_running{false};

// fork() copies the station and the SDK into the child without any of their threads (the
// station's, the SDK's, OpenCV's) and with whatever lock one of them held at that moment: the
// child must touch neither, nor wait for the lifecycle mutex.
//
// The SDK keeps the mark for its part, where unloading this library cannot lose it: its camera
// manager, which the first enumeration starts and which stays for the rest of the process, tells
// its own process from others (its header says which one it cannot tell, and neither can this
// library). Every open that reached the SDK started it, so a child of a process whose station
// runs, or ran, is told by the SDK, whether or not it unloaded and loaded this library again.
//
// What the SDK cannot tell is this library's own state before an open reaches it: from the
// start of an open (the lifecycle mutex taken, the upper cameras' threads started) or of a
// release to its end; and a preview or a save, which copies the published images under this
// library's locks whether the station runs or not (also never opened, or after an open that
// failed before the SDK). A child forked meanwhile holds a copy of that state, locks included; the
// mark below is bound to that copy and goes with it: a child that unloads the library during a
// first open that had not reached the SDK, and loads it again, starts afresh, and nothing tells it
// otherwise. Between calls, after an open that failed before the SDK, nothing of this library is in
// flight: a child then opens the station as its own.
//
// opens, releases, previews and saves under way in this process
std::atomic<int> g_callsInFlight{0};
// Set in a child forked while a call was in flight or the station ran.
std::atomic<bool> g_parentsState{false};
// The process of the calls in flight: a child made without fork() runs no fork handler, and its
// process ID tells it (the handler tells a child forked into a PID namespace of its own, whose
// ID may equal its parent's). Not a child made by clone() rather than fork() into a PID
// namespace of its own, of a process that is itself the first of its namespace (as a host in a
// container may be): both have ID 1, and that child is taken for its parent.
std::atomic<pid_t> g_statePid{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<pid_t>::is_always_lock_free,
              "read and written in a fork child handler");

// Runs in the child of every fork(), where only the forking thread exists: lock-free atomic
// operations and nothing else, as in a signal handler.
void MarkForkedChild() {
    if (g_callsInFlight.load() > 0 || g_running.load()) g_parentsState = true;
}

// Registered when the library is loaded, with the library's handle: unloading it removes the
// handler together with the state it watches.
[[maybe_unused]] const bool g_forkHandled = pthread_atfork(nullptr, nullptr, MarkForkedChild) == 0;

// An open, a release, a preview or a save from its start to its end. Made only after the call's
// InAnotherProcess(): the ID it sets would hide its parent's from a child made without fork().
class CCallInFlight {
  public:
    CCallInFlight() {
        // The ID before the count: whoever sees the call sees its process.
        g_statePid = getpid();
        ++g_callsInFlight;
    }
    ~CCallInFlight() { --g_callsInFlight; }
    CCallInFlight(const CCallInFlight&) = delete;
    CCallInFlight& operator=(const CCallInFlight&) = delete;
};

// Whether the station's state here is another process's copy, or the SDK's camera manager runs
// in another process. The SDK answers a null count with CAMERA_STATUS_NOT_SUPPORTED in a process
// other than its manager's, and with CAMERA_STATUS_PARAMETER_INVALID (starting nothing) in its
// manager's process or where no manager was made yet.
bool InAnotherProcess() {
    if (g_parentsState.load()) return true;
    if ((g_callsInFlight.load() > 0 || g_running.load()) && g_statePid.load() != getpid())
        return true;
    return CameraEnumerateDevice(nullptr) == CAMERA_STATUS_NOT_SUPPORTED;
}

void CloseAll() {
    wcam_Close();
    qvcam_Close();
    g_running = false;
}

// A host that exits, or unloads the library, without Tarn_ReleaseDevice: the station's threads
// must not go on reading into the frames, mutexes and cameras that the process destroys next,
// and the sole camera must not stay open with its light on (a process that loads the library
// again could not open it). The SDK and OpenCV are still there: the handler is registered after
// they made their process-wide objects, and exit handlers run in the reverse order. A child that
// fork() made of the host does nothing here: the threads and cameras are its parent's.
void ReleaseAtExit() {
    if (InAnotherProcess()) return;
    const CCallInFlight call;
    std::lock_guard<std::mutex> lock(g_lifecycleMutex);
    if (!g_running) return;
    CloseAll();
}

// Its destructor is the handler. A static object's destructor is registered for this library
// (with its DSO handle), so it runs at dlclose as well as at exit, also where a sanitizer's
// runtime takes over the plain atexit of shared libraries.
struct ReleaseAtExitOrUnload {
    ~ReleaseAtExitOrUnload() { ReleaseAtExit(); }
};

void ReleaseAtExitFromNowOn() {
    static const ReleaseAtExitOrUnload handler;
    (void)handler;
}

}  // namespace

extern "C" {

TARN_API int Tarn_InitDevice(void) {
    if (InAnotherProcess()) {
        TARN_LOG_INFO("初始化足迹采集设备");
        return -1;
    }
    const CCallInFlight call;
    std::lock_guard<std::mutex> lock(g_lifecycleMutex);
    TARN_LOG_INFO("初始化足迹采集设备");
    // Opening twice would start a second set of threads over the same state.
    if (g_running) return 1;
    // The upper capture threads run before the sole camera opens: its contact shots rely on them.
    if (!wcam_Open()) {
        wcam_Close();
        return -2;
    }
    if (!wcam_StartStreaming()) {
        wcam_Close();
        return -5;
    }
    if (!qvcam_Open()) {
        qvcam_Close();
        wcam_Close();
        return -1;
    }
    if (!qvcam_StartThreads()) {
        qvcam_Close();
        wcam_Close();
        return -4;
    }
    g_running = true;
    ReleaseAtExitFromNowOn();
    return 1;
}

TARN_API int Tarn_ReleaseDevice(void) {
    if (InAnotherProcess()) {
        TARN_LOG_INFO("释放足迹采集设备");
        return 1;
    }
    const CCallInFlight call;
    std::lock_guard<std::mutex> lock(g_lifecycleMutex);
    TARN_LOG_INFO("释放足迹采集设备");
    CloseAll();
    return 1;
}

TARN_API int Tarn_SetFootDirect(int FootDirect) {
    if (FootDirect != 0 && FootDirect != 1) return -3;
    footDirect = FootDirect;
    return 1;
}

TARN_API int Tarn_SaveXDImageEX(char* ImgOutDir, char* XDImageName, char** XMImageName,
                                char* XMGroupImageName, FOOT_XD_INFO* pInfo) {
    TARN_LOG_INFO("从足迹采集设备保存图像");
    if (pInfo == nullptr) return -6;
    if (InAnotherProcess()) return -8;
    const CCallInFlight call;
    if (ImgOutDir == nullptr || XDImageName == nullptr || XMImageName == nullptr ||
        XMGroupImageName == nullptr)
        return -6;
    for (int i = 0; i < CAMERA_NUM; ++i)
        if (XMImageName[i] == nullptr) return -6;

    // Every path is built before anything is created or written: one that does not fit refuses
    // the whole save.
    char soleImageFullPath[kTarnPathSize] = {};
    char groupImageFullPath[kTarnPathSize] = {};
    char upperImageFullPaths[CAMERA_NUM][kTarnPathSize] = {};
    bool fits = CombinePath(soleImageFullPath, ImgOutDir, XDImageName);
    fits = CombinePath(groupImageFullPath, ImgOutDir, XMGroupImageName) && fits;
    for (int i = 0; i < CAMERA_NUM; ++i)
        fits = CombinePath(upperImageFullPaths[i], ImgOutDir, XMImageName[i]) && fits;
    if (!fits) {
        TARN_LOG_ERROR(std::string("path longer than ") + std::to_string(kTarnPathSize - 1) +
                       " characters under " + ImgOutDir);
        return -6;
    }

    if (!createDirectoryIfNotExists(ImgOutDir)) return -7;
    const bool soleWritten =
        qvcam_save(soleImageFullPath, footDirect, &pInfo->footLong, &pInfo->footFrontWidth,
                   &pInfo->footBackWidth, &pInfo->footScore);
    const bool upperWritten = wcam_save(upperImageFullPaths, groupImageFullPath);
    // A file that should have been written and was not is a failure, not a success.
    return soleWritten && upperWritten ? 1 : -8;
}

TARN_API int Tarn_GetPreviewImage(unsigned char* pRawData, unsigned char* pRawShot) {
    if (InAnotherProcess()) return -1;
    const CCallInFlight call;
    return qvcam_GetPreviewImage(pRawData, pRawShot);
}

TARN_API int Tarn_IsSupportCap(void) {
    return 1;
}

}  // extern "C"
