// A host program of the shared library libTarnlex.so as an application loads it: with dlopen,
// calling the six functions through dlsym. The sole camera is the simulated mono IMX290 behind
// the real libusb under umockdev; the upper cameras are OpenCV captures whose functions this
// program defines (InterposedVideoCapture.h). It opens the station (fork-opening forks during
// that open), waits until both kinds of camera stream and then, by its argument,
//   exit    returns from main with the station open;
//   unload  releases the station, unloads the library and lives on for three seconds in a
//           blocking read, which nothing may cut short;
//   fork    forks a child that calls the six functions and exit(), with its output buffered;
//           the child must exit 0 with that output, and the parent's station run on;
//   pidns   as fork, the host the first process of a PID namespace (as in a container) and
//           the child the first of a namespace of its own: both have process ID 1;
//   reload  unloads the library without the release (the light must go off, the sole camera
//           stop streaming), loads it again and opens the station once more;
//   fork-opening  forks a child while the host's first open waits in an upper camera's open:
//           the child's open is refused at once, and the host's goes on;
//   fork-unloaded  releases the station, unloads the library and forks a child that loads it
//           again and tries to open the station: refused at once, with no thread started and
//           no camera opened in the child; the host then opens the station again;
//   fork-reload  forks a child that unloads the library and loads it again while the host's
//           station runs, and tries to open the station: refused at once, the host streams on.
//   fork-previews  a station that is not open (never opened, then after an open that failed
//           with -2 for want of its upper cameras: no camera is linked), another thread polling
//           its previews without a pause, forks one child after another, each while that thread
//           is held inside a preview, and one while it waits between two; every child's six
//           calls answer at once, refused inside a call, and it exits;
//   fork-saves  as fork-previews, the other thread saving the station's images without a pause.
// Exit status 0 when all went as it should; a crash shows as a signal.
#include <dlfcn.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <opencv2/core/utility.hpp>

#include "ChildPipe.h"
#include "HeldPage.h"
#include "HostWaits.h"
#include "InterposedVideoCapture.h"
#include "Sanitizers.h"
#include "SimHostSettings.h"
#include "SimUsbImx290Camera.h"
#include "Tarnlex.h"

namespace {

using qvtest::kAddressSanitizer;
using qvtest::kThreadSanitizer;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qvstation::WaitFor;

// The simulated sole camera and its testbed live as long as the process: the station may still
// use them while the process ends.
CSimUsbTestbed* g_testbed = nullptr;
CSimUsbImx290Camera* g_sole = nullptr;
std::string g_home;

int Fail(const std::string& what) {
    std::fprintf(stderr, "station_host: %s\n", what.c_str());
    return 1;
}

// /dev/wcam1 to /dev/wcam4 as the process sees them: links in the testbed to files there.
void LinkUpperCameras() {
    gchar* root = umockdev_testbed_get_root_dir(g_testbed->Raw());
    const std::string dev = std::string(root) + "/dev";
    g_free(root);
    fs::create_directories(dev + "/qv-upper");
    for (int i = 1; i <= 4; ++i) {
        const std::string device = dev + "/qv-upper/video" + std::to_string(i);
        std::ofstream(device).put('\n');
        fs::create_symlink(device, dev + "/wcam" + std::to_string(i));
    }
}

template <class F>
F Symbol(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

// The six functions of a loaded library.
struct Station {
    int (*init)();
    int (*release)();
    int (*setFootDirect)(int);
    int (*save)(char*, char*, char**, char*, FOOT_XD_INFO*);
    int (*preview)(unsigned char*, unsigned char*);
    int (*isSupportCap)();

    explicit Station(void* library)
        : init(Symbol<int (*)()>(library, "Tarn_InitDevice")),
          release(Symbol<int (*)()>(library, "Tarn_ReleaseDevice")),
          setFootDirect(Symbol<int (*)(int)>(library, "Tarn_SetFootDirect")),
          save(Symbol<int (*)(char*, char*, char**, char*, FOOT_XD_INFO*)>(library,
                                                                           "Tarn_SaveXDImageEX")),
          preview(Symbol<int (*)(unsigned char*, unsigned char*)>(library, "Tarn_GetPreviewImage")),
          isSupportCap(Symbol<int (*)()>(library, "Tarn_IsSupportCap")) {}
    bool Complete() const {
        return init && release && setFootDirect && save && preview && isSupportCap;
    }
};

unsigned char g_solePreview[520 * 1200], g_mosaic[320 * 180 * 3];

// Waits until both kinds of camera have delivered and the sole preview answers.
bool Streams(const Station& station) {
    const uint64_t reads = qvsim::InterposedCaptureReads();
    const uint64_t frames = g_sole->Model().FramesCompleted();
    return WaitFor([&] {
        return qvsim::InterposedCaptureReads() >= reads + 4 * 2 &&
               g_sole->Model().FramesCompleted() >= frames + 2 &&
               station.preview(g_solePreview, g_mosaic) > 0;
    });
}

// The station streams with the sole camera's light on, and is released. after: what came
// before, for the message of a failure.
int StreamsLitAndReleases(const Station& station, const std::string& after) {
    if (!Streams(station)) return Fail("the cameras do not stream after " + after);
    if (!g_sole->Model().OutputLine(0).DrivenHigh()) return Fail("the light is off after " + after);
    if (station.release() != 1) return Fail("release");
    return 0;
}

// Unloads the library, which must then be gone from the process.
int Unload(void* library) {
    if (dlclose(library) != 0) return Fail(dlerror());
    if (dlopen(QV_TARNLEX_LIBRARY, RTLD_NOW | RTLD_NOLOAD) != nullptr)
        return Fail("the library stayed loaded");
    return 0;
}

// Loads the library again and opens the station, as StreamsLitAndReleases wants it.
int OpenAgain(const std::string& after) {
    void* library = dlopen(QV_TARNLEX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return Fail(dlerror());
    const Station again(library);
    if (!again.Complete()) return Fail("missing exports");
    const int opened = again.init();
    if (opened != 1) return Fail("the station did not open again: " + std::to_string(opened));
    return StreamsLitAndReleases(again, after);
}

pid_t g_hostPid = 0;

// The child of the fork mode: every function, then exit() with the report still in stdio's
// buffer (a pipe: fully buffered), so that only a clean exit delivers it.
[[noreturn]] void ForkedChild(const Station& station, int out) {
    dup2(out, STDOUT_FILENO);
    close(out);
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    std::string dir = g_home;
    char sole[] = "sole.bmp", group[] = "group.bmp";
    char v1[] = "v1.bmp", v2[] = "v2.bmp", v3[] = "v3.bmp", v4[] = "v4.bmp";
    char* views[] = {v1, v2, v3, v4};
    FOOT_XD_INFO info{};
    const int results[] = {station.init(),
                           station.preview(g_solePreview, g_mosaic),
                           station.save(dir.data(), sole, views, group, &info),
                           station.setFootDirect(1),
                           station.isSupportCap(),
                           station.release()};
    // The measurements untouched by the refused save. (Whether it wrote a file the parent
    // looks: a file system call here would go through the device emulation's preload, whose
    // lock a thread of the parent may have held at the fork.)
    std::printf("station_host child:");
    for (int r : results) std::printf(" %d", r);
    std::printf("%s\n", info.footLong == 0 ? "" : " (the save measured)");
    std::exit(0);
}

int ForkWhileRunning(const Station& station) {
    int fds[2];
    if (pipe(fds) != 0) return Fail("no pipe");
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) return Fail("fork failed");
    if (child == 0) {
        close(fds[0]);
        ForkedChild(station, fds[1]);
    }
    close(fds[1]);
    // A child that hangs (waiting for a lock or a thread of its parent's) is ended.
    std::string report;
    if (!qvtest::ReadTextFromChild(fds[0], report, 120s, false)) kill(child, SIGKILL);
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Fail(WIFSIGNALED(status)
                        ? "the child died of signal " + std::to_string(WTERMSIG(status))
                        : "the child exited with " + std::to_string(WEXITSTATUS(status)));
    // Init refused, preview refused, save refused, the side set, the capability, the release
    // a no-op.
    // (The functions' own log lines come before it, each flushed as it is written.)
    const std::string expected = "station_host child: -1 -1 -8 1 1 1\n";
    const size_t at = report.find("station_host child:");
    if (at == std::string::npos || report.substr(at) != expected)
        return Fail("the child reported \"" + report + "\"");
    if (fs::exists(g_home + "/sole.bmp")) return Fail("the child's save wrote");
    if (const int failed = StreamsLitAndReleases(station, "the child's exit")) return failed;
    std::puts("station_host: the forked child exited cleanly and the station ran on");
    return 0;
}

// How the child of the modes below reaches the library.
enum class ChildLoad {
    kInherited,  // uses the library as the fork left it
    kUnloaded,   // the host unloaded it before the fork: the child loads it
    kReloaded,   // unloads the library the fork left it and loads it again
};

// The child of the fork-opening, fork-unloaded and fork-reload modes: it reaches the library as
// `load` says, tries to open the station, asks for its preview and releases it. It reports the
// three results and the upper cameras it opened, then waits until its parent has looked at it.
// Its pipes are used past the device emulation's preload, whose lock a thread of the parent may
// have held at the fork.
[[noreturn]] void RefusedChild(void* library, ChildLoad load, int report, int go) {
    std::string line = "station_host child:";
    if (load == ChildLoad::kReloaded) {
        if (dlclose(library) != 0) line += " (dlclose failed)";
        library = nullptr;
    }
    if (load != ChildLoad::kInherited) {
        if (dlopen(QV_TARNLEX_LIBRARY, RTLD_NOW | RTLD_NOLOAD) != nullptr)
            line += " (still loaded)";
        library = dlopen(QV_TARNLEX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    }
    if (library == nullptr) {
        line += " (not loaded)\n";
    } else {
        const Station station(library);
        const uint64_t opens = qvsim::InterposedCaptureOpens();
        const int init = station.init();
        const int preview = station.preview(g_solePreview, g_mosaic);
        const int release = station.release();
        line += " " + std::to_string(init) + " " + std::to_string(preview) + " " +
                std::to_string(release) + ", opened " +
                std::to_string(qvsim::InterposedCaptureOpens() - opens) + "\n";
    }
    syscall(SYS_write, report, line.data(), line.size());
    char byte = 0;
    while (syscall(SYS_read, go, &byte, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
}

// Forks the child above and checks that it answers at once (a child that waits for a lock or a
// thread of its parent's is ended after a minute, and fails) with the station refused, no upper
// camera opened and no thread of its own started.
int ForkRefusedChild(void* library, ChildLoad load) {
    int report[2], go[2];
    if (pipe(report) != 0 || pipe(go) != 0) return Fail("no pipe");
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) return Fail("fork failed");
    if (child == 0) {
        close(report[0]);
        close(go[1]);
        RefusedChild(library, load, report[1], go[0]);
    }
    close(report[1]);
    close(go[0]);
    std::string line;
    const bool hung = !qvtest::ReadTextFromChild(report[0], line, 60s, true);
    // The child is still there, waiting for the word to end: all its threads are counted.
    size_t threads = 0;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(child) + "/task", ec), end;
         !ec && it != end; it.increment(ec))
        ++threads;
    if (hung) kill(child, SIGKILL);
    close(go[1]);
    close(report[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (hung) return Fail("the child did not answer within a minute: \"" + line + "\"");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Fail("the child ended with status " + std::to_string(status));
    // Open refused, preview refused, the release a no-op; no upper camera opened.
    if (line != "station_host child: -1 -1 1, opened 0\n")
        return Fail("the child reported \"" + line + "\"");
    if (threads != 1) return Fail("the child ran " + std::to_string(threads) + " threads");
    return 0;
}

// The host's first open is held in an upper camera's open, before it has reached the SDK: a
// child forked then holds a copy of the open under way (its lock taken, the host's cameras
// half open), which it may not touch; the host's open then goes on.
int ForkWhileOpening(void* library, const Station& station) {
    qvsim::HoldInterposedCaptureOpens(true);
    const uint64_t opens = qvsim::InterposedCaptureOpens();
    int opened = 0;
    std::thread opener([&] { opened = station.init(); });
    const bool held = WaitFor([&] { return qvsim::InterposedCaptureOpens() > opens; });
    const int failed = held ? ForkRefusedChild(library, ChildLoad::kInherited) : 0;
    qvsim::HoldInterposedCaptureOpens(false);
    opener.join();
    if (!held) return Fail("the open never reached the upper cameras");
    if (failed) return failed;
    if (opened != 1) return Fail("the station did not open: " + std::to_string(opened));
    if (const int failed = StreamsLitAndReleases(station, "the child")) return failed;
    std::puts("station_host: the child forked during the open was refused at once");
    return 0;
}

// The station released and its library unloaded: a child forked then, which loads the library
// again, still may not open the station, whose camera the SDK's manager holds in this process.
// This process opens it again.
int ForkAfterUnloading(void* library, const Station& station) {
    if (station.release() != 1) return Fail("release");
    if (const int failed = Unload(library)) return failed;
    if (const int failed = ForkRefusedChild(nullptr, ChildLoad::kUnloaded)) return failed;
    if (const int failed = OpenAgain("the child")) return failed;
    std::puts("station_host: the child that loaded the library again was refused at once");
    return 0;
}

// A child that unloads the library and loads it again while this process's station runs.
int ForkReloadingWhileRunning(void* library, const Station& station) {
    if (const int failed = ForkRefusedChild(library, ChildLoad::kReloaded)) return failed;
    if (const int failed = StreamsLitAndReleases(station, "the child")) return failed;
    std::puts("station_host: the child that reloaded the library was refused at once");
    return 0;
}

// The child of the fork-previews and fork-saves modes: the six functions and a report of their
// results through `report` (past the device emulation's preload, whose lock a thread of the
// parent may have held at the fork). Then exit(), which runs every exit handler of the process
// (those of OpenCV's tree of libraries cost about 0.5 s of CPU, seconds on a loaded machine), or,
// without exitHandlers, _exit().
[[noreturn]] void BusyHostsChild(const Station& station, int report, bool exitHandlers) {
    std::string dir = g_home;
    char sole[] = "sole.bmp", group[] = "group.bmp";
    char v1[] = "v1.bmp", v2[] = "v2.bmp", v3[] = "v3.bmp", v4[] = "v4.bmp";
    char* views[] = {v1, v2, v3, v4};
    FOOT_XD_INFO info{};
    const int results[] = {station.init(),
                           station.preview(g_solePreview, g_mosaic),
                           station.save(dir.data(), sole, views, group, &info),
                           station.setFootDirect(1),
                           station.isSupportCap(),
                           station.release()};
    std::string line = "station_host child:";
    for (int r : results) line += " " + std::to_string(r);
    line += "\n";
    syscall(SYS_write, report, line.data(), line.size());
    if (exitHandlers) std::exit(0);
    _exit(0);
}

// Forks the child above and reads its report until it has exited, for at most a minute (a child
// that waits for a lock one of this process's threads held at the fork is ended then, and
// fails). The report, or why there is none.
std::string ForkBusyHostsChild(const Station& station, bool exitHandlers, bool& failed) {
    failed = true;
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        close(fds[0]);
        BusyHostsChild(station, fds[1], exitHandlers);
    }
    close(fds[1]);
    std::string report;
    const bool ended = qvtest::ReadTextFromChild(fds[0], report, 60s, false);
    if (!ended) kill(child, SIGKILL);
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended) return "the child did not answer and exit within a minute: \"" + report + "\"";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child ended with status " + std::to_string(status);
    failed = false;
    return report;
}

// What another thread of the host does, without a pause, while children are forked.
struct HostCalls {
    const char* what;  // for the report: "the previews were polled", "images were saved"
    size_t bytes;      // the buffer each call writes into, inside the station's function
    std::function<int(void* buffer)> call;  // one call; it answers 1
    int held;  // children forked per state of the station while a call is held in its write
};

// The station is not open, and another thread of this process calls it over and over: each
// preview a copy under the preview's locks, each save the published images copied under those
// locks and written by OpenCV. Every call writes into a buffer of the host's whose first page,
// once armed, holds the writing thread in its write (CHeldPage): a child forked while the thread
// is held there, inside the call (for a preview with its lock taken), is refused
// (-1, -1, -8, 1, 1, 1) at once. A child forked while the thread waits between two calls has the
// library to itself: its open fails for want of upper cameras as its parent's did, and its
// preview and save work (-2, 1, 1, 1, 1, 1). First with the station never opened, then after an
// open that failed with -2. Of each state's children the first held one and the one between two
// calls end by exit(), with every exit handler; the others end by _exit() once they have answered,
// so that no mode waits for OpenCV's exit handlers in every child. Measured on two cores of a
// busy machine, a busy loop beside on each: fork-saves 5 to 10 s and fork-previews 3 to 7 s of
// their 300 (with 100 and 16 children forked at any moment, each ending by exit(): 84 to 148 s
// and 6 to 18 s).
int ForkWhileTheHostCalls(const Station& station, const HostCalls& host) {
    // A child's save runs OpenCV, whose functions start threads of their own; its thread checker
    // lets no child of a process with threads start any. There OpenCV runs on the calling thread.
    if (kThreadSanitizer) cv::setNumThreads(0);
    qvstation::CHeldPage page(host.bytes);
    if (!page.Ready()) {
        std::printf("station_host: no page that holds its writer here (%s)\n", page.Why().c_str());
        return 77;
    }
    std::mutex mutex;  // guards the three flags, which the other thread looks at between calls
    std::condition_variable changed;
    bool calling = true, pauseAsked = false, paused = false;
    std::atomic<int> unexpected{0};  // a result other than 1
    std::thread caller([&] {
        for (;;) {
            {
                std::unique_lock lock(mutex);
                paused = pauseAsked;
                changed.notify_all();
                changed.wait(lock, [&] { return !pauseAsked || !calling; });
                paused = false;
                if (!calling) return;
            }
            const int result = host.call(page.Data());
            if (result != 1) unexpected = result;
        }
    });
    const std::string refused = "station_host child: -1 -1 -8 1 1 1\n";
    const std::string own = "station_host child: -2 1 1 1 1 1\n";
    int refusedCount = 0, ownCount = 0;
    std::string failure;
    const struct {
        const char* state;
        bool openFirst;
    } kStates[] = {{"never opened", false}, {"after an open that failed", true}};
    for (const auto& [state, openFirst] : kStates) {
        if (openFirst) {
            const int opened = station.init();
            if (opened != -2) {
                failure = "the open without upper cameras gave " + std::to_string(opened);
                break;
            }
        }
        for (int i = 0; i < host.held && failure.empty(); ++i) {
            page.Arm();
            if (!page.WaitForTouch(120s)) {
                failure = "the other thread's calls do not write into the buffer";
                break;
            }
            bool failed = false;
            const std::string report = ForkBusyHostsChild(station, i == 0, failed);
            page.Release();
            if (failed || report != refused)
                failure = std::string(state) + ", child " + std::to_string(i + 1) +
                          " forked inside a call: " + (failed ? "" : "it reported ") + report;
            else
                ++refusedCount;
        }
        if (!failure.empty()) break;
        std::unique_lock lock(mutex);
        pauseAsked = true;
        if (!changed.wait_for(lock, 120s, [&] { return paused; })) {
            failure = "the other thread's calls do not end";
            break;
        }
        bool failed = false;
        const std::string report = ForkBusyHostsChild(station, true, failed);
        pauseAsked = false;
        changed.notify_all();
        if (failed || report != own) {
            failure = std::string(state) +
                      ", the child forked between two calls: " + (failed ? "" : "it reported ") +
                      report;
            break;
        }
        ++ownCount;
    }
    {
        std::lock_guard lock(mutex);
        calling = false;
        changed.notify_all();
    }
    page.Release();
    caller.join();
    if (!failure.empty()) return Fail(failure);
    if (unexpected != 0)
        return Fail("a call of the host answered " + std::to_string(unexpected.load()));
    std::printf(
        "station_host: %d children forked while %s answered at once (%d refused inside a call, "
        "%d with the library their own between two calls)\n",
        refusedCount + ownCount, host.what, refusedCount, ownCount);
    return 0;
}

// The host's previews, polled, the sole preview into the buffer that holds.
int ForkWhilePollingPreviews(const Station& station) {
    static unsigned char mosaic[320 * 180 * 3];
    return ForkWhileTheHostCalls(station, {"the previews were polled", 520 * 1200,
                                           [&station](void* buffer) {
                                               return station.preview(
                                                   static_cast<unsigned char*>(buffer), mosaic);
                                           },
                                           8});
}

// The host's saves, into a folder of their own: the sole image (no upper view is due), its
// measurements into the buffer that holds.
int ForkWhileSaving(const Station& station) {
    static std::string dir = g_home + "/host";
    static char sole[] = "sole.bmp", group[] = "group.bmp";
    static char v1[] = "v1.bmp", v2[] = "v2.bmp", v3[] = "v3.bmp", v4[] = "v4.bmp";
    static char* views[] = {v1, v2, v3, v4};
    return ForkWhileTheHostCalls(station, {"images were saved", sizeof(FOOT_XD_INFO),
                                           [&station](void* buffer) {
                                               return station.save(
                                                   dir.data(), sole, views, group,
                                                   static_cast<FOOT_XD_INFO*>(buffer));
                                           },
                                           8});
}

int ReloadWithoutRelease(void* library) {
    if (const int failed = Unload(library)) return failed;
    if (!g_sole->Model().OutputLine(0).DrivenLow()) return Fail("the light stayed on");
    if (g_sole->Model().IsStreaming()) return Fail("the sole camera streams on");
    if (const int failed = OpenAgain("the reload")) return failed;
    if (!g_sole->Model().OutputLine(0).DrivenLow()) return Fail("the light stayed on");
    std::puts("station_host: opened the station again after unloading it open");
    return 0;
}

}  // namespace

// A child that forks from this host exits through exit(): its leak check would see the
// parent's threads' memory as lost, none of which the child owns.
extern "C" int __lsan_is_turned_off() {
    return g_hostPid != 0 && getpid() != g_hostPid;
}

// The host of the pidns mode: the first process of a PID namespace of its own (as a program
// is in a container), it opens the station and forks its child into a namespace of the child's
// own, where the child's process ID is 1 as well. The exit status is the host's.
int RunAsFirstProcessOfANamespace() {
    // Without the capability to make a namespace: skipped (77).
    if (unshare(CLONE_NEWPID) != 0) {
        std::fprintf(stderr, "station_host: unshare: %s\n", std::strerror(errno));
        return 77;
    }
    const pid_t host = fork();
    if (host < 0) return Fail("fork failed");
    if (host == 0) return -1;  // go on as the host
    int status = 0;
    while (waitpid(host, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        return Fail("the host died of signal " + std::to_string(WTERMSIG(status)));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int main(int argc, char** argv) {
    const std::string mode = argc == 2 ? argv[1] : "";
    const bool forks = mode == "fork" || mode == "pidns" || mode == "fork-opening" ||
                       mode == "fork-unloaded" || mode == "fork-reload" ||
                       mode == "fork-previews" || mode == "fork-saves";
    if (mode != "exit" && mode != "unload" && mode != "reload" && !forks) {
        std::fprintf(stderr,
                     "usage: station_host exit|unload|fork|reload|pidns|fork-opening|"
                     "fork-unloaded|fork-reload|fork-previews|fork-saves\n");
        return 2;
    }
    if (forks && kAddressSanitizer) {
        // Its runtime's allocator is not safe across fork() in a process with threads: a child
        // forked while another thread holds one of the allocator's locks hangs at its next
        // allocation or release, at the latest in exit(). The Release and ThreadSanitizer runs
        // keep the mode.
        std::puts("station_host: the fork modes do not run under AddressSanitizer");
        return 77;
    }
    if (mode == "pidns") {
        const int status = RunAsFirstProcessOfANamespace();
        if (status >= 0) return status;
    }
    g_hostPid = getpid();
    char home[] = "/tmp/qv-station-host-XXXXXX";
    if (mkdtemp(home) == nullptr) return Fail("no temporary folder");
    g_home = home;
    // Last of all: after the station and the SDK have ended.
    std::atexit([] {
        if (getpid() != g_hostPid) return;  // a forked child's exit: the folder is the host's
        std::error_code ec;
        fs::remove_all(g_home, ec);
    });
    setenv("HOME", home, 1);
    if (!qvsim::UseImx290Resolution(qvsim::CustomResolution(320, 28, 1280, 1024)))
        return Fail("cannot write the sole camera's parameter file");
    g_testbed = new CSimUsbTestbed();
    if (!CSimUsbTestbed::PreloadActive()) return Fail("not running under the umockdev preload");
    // No camera at all for fork-previews and fork-saves: their open fails before it reaches the
    // SDK.
    const bool noCamera = mode == "fork-previews" || mode == "fork-saves";
    if (!noCamera) {
        SimImx290Options sole;
        sole.serial = "QV-SOLE-0001";
        sole.port = {1, 4};
        // Slow, as are the upper cameras: the host only needs both kinds to stream. Each 1.3 MB
        // frame costs a thread checker's run a great deal of bookkeeping; at 5 a second the
        // stream alone took what a loaded core gave the process, and a mode ran ten times as long.
        sole.fps = 2;
        g_sole = new CSimUsbImx290Camera(*g_testbed, sole);
        LinkUpperCameras();
    }

    void* library = dlopen(QV_TARNLEX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return Fail(dlerror());
    const Station station(library);
    if (!station.Complete()) return Fail("missing exports");

    if (mode == "fork-previews") return ForkWhilePollingPreviews(station);
    if (mode == "fork-saves") return ForkWhileSaving(station);

    if (mode == "fork-opening") return ForkWhileOpening(library, station);
    if (station.init() != 1) return Fail("the station did not open");
    if (!Streams(station)) return Fail("the cameras do not stream");

    if (mode == "exit") {
        std::puts("station_host: returning from main with the station open");
        return 0;
    }
    if (mode == "fork") return ForkWhileRunning(station);
    if (mode == "pidns") {
        // The host's next child is the first process of a namespace of its own.
        if (unshare(CLONE_NEWPID) != 0)
            return Fail(std::string("unshare: ") + std::strerror(errno));
        return ForkWhileRunning(station);
    }
    if (mode == "reload") return ReloadWithoutRelease(library);
    if (mode == "fork-unloaded") return ForkAfterUnloading(library, station);
    if (mode == "fork-reload") return ForkReloadingWhileRunning(library, station);

    station.release();
    if (const int failed = Unload(library)) return failed;
    const auto [n, error] = qvstation::BlockingRead(3s);
    if (n != 1) return Fail(std::string("the blocking read ended early: ") + std::strerror(error));
    std::puts("station_host: lived on for three seconds after unloading the library");
    return 0;
}
