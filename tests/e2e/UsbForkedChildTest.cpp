// A child that fork() makes of a host whose SDK has found and opened a camera. The manager's
// threads are not in the child, among them the USB event thread, which holds libusb's event lock
// while it waits for events: every call that needs the manager or the camera would wait there
// for ever. The child's calls answer at once instead, and the host's camera streams on.
//
// The fork comes between the host's calls, or while another thread of the host is inside one
// on a second camera: its CameraInit (which holds the manager's lock) or its CameraUnInit, each
// held in a vendor request the camera does not answer yet, or a frame wait that no frame ends
// yet. Whatever locks that call holds at the fork stay held in the child.
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "ChildPipe.h"
#include "Sanitizers.h"
#include "UsbEndToEndFixture.h"
#include "control/CameraControl.h"

namespace e2etest {
namespace {
namespace QV_FILE_ID {

using qvtest::kAddressSanitizer;

// What the host's other thread is inside when the child is forked.
enum class During { kNothing, kInit, kFrameWait, kUnInit };

// The camera's vendor requests that the host's other thread is held in: stream start, late in
// CameraInit (which holds the manager's lock and the camera's then), and stream stop, the first
// of CameraUnInit. (The simulated camera has no handler of its own for either.)
constexpr uint8_t kStreamStart = 0xB7;
constexpr uint8_t kStreamStop = 0xB8;

// Holds the next vendor request of one code that a camera gets, until released (or for two
// minutes at most, so that a failed test cannot leave the host waiting).
class CRequestHold {
  public:
    CRequestHold(CSimUsbCamera& model, uint8_t request) : m_state(std::make_shared<State>()) {
        model.SetRequestHandler(request, [state = m_state](const SimControlSetup&, uint8_t*) {
            state->Hold();
            return std::optional<SimControlResult>();
        });
    }
    ~CRequestHold() { Release(); }
    CRequestHold(const CRequestHold&) = delete;
    CRequestHold& operator=(const CRequestHold&) = delete;

    // Whether a request was held within the limit.
    bool WaitHeld(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        return m_state->changed.wait_for(lock, limit, [&] { return m_state->held; });
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->released = true;
        }
        m_state->changed.notify_all();
    }

  private:
    struct State {
        std::mutex mutex;  // guards the flags
        std::condition_variable changed;
        bool held = false;
        bool released = false;
        void Hold() {
            std::unique_lock<std::mutex> lock(mutex);
            if (held) return;  // only the first
            held = true;
            changed.notify_all();
            changed.wait_for(lock, 120s, [&] { return released; });
        }
    };
    std::shared_ptr<State> m_state;
};

// Whether the thread whose ID is stored in tid (once it is) sleeps, in a wait or on a lock,
// within the limit.
bool WaitAsleep(const std::atomic<pid_t>& tid, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (tid.load() == 0) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    const std::string path = "/proc/self/task/" + std::to_string(tid.load()) + "/stat";
    while (Clock::now() < deadline) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        // The state follows the command name in parentheses, which may hold anything.
        const std::string stat = text.str();
        const size_t end = stat.rfind(')');
        if (end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S') return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// The enumeration index of the camera with this serial number, -1 when none.
int IndexOf(const char* serial) {
    for (int i = 0; i < 8; ++i) {
        tDevInfo info{};
        if (CameraGetEnumIndexInfo(i, &info) != 0) break;
        if (std::strcmp(info.acSn, serial) == 0) return i;
    }
    return -1;
}

class UsbForkedChild : public UsbEndToEnd, public ::testing::WithParamInterface<During> {};

TEST_P(UsbForkedChild, IsRefusedAtOnceAndTheHostStreamsOn) {
    if (kAddressSanitizer) {
        // Its runtime's allocator is not safe across fork() in a process with threads: a child
        // forked while another thread holds one of its locks hangs at its next allocation.
        GTEST_SKIP() << "fork() in a threaded process does not run under AddressSanitizer";
    }
    const During during = GetParam();
    Plug(4, "QV-FORK-0001");
    CSimUsbImx290Camera& second = Plug(5, "QV-FORK-0002");
    ASSERT_EQ(EnumerateUntil(2), 0);
    HANDLE h = InitBySerial("QV-FORK-0001");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(CameraPlay(h), 0);
    ASSERT_TRUE(TakeRaw(h).has_value());

    // The second camera, as the host's other thread needs it.
    CManualClock still;  // a frame wait never finds the camera lost
    HANDLE other = nullptr;
    if (during == During::kFrameWait || during == During::kUnInit) {
        other = InitBySerial("QV-FORK-0002");
        ASSERT_NE(other, nullptr);
    }
    if (during == During::kFrameWait) {
        static_cast<CameraControl*>(other)->SetClock(&still);
        second.Model().GateFrames(true);
        ASSERT_EQ(CameraPlay(other), 0);
    }
    const int secondIndex = IndexOf("QV-FORK-0002");
    ASSERT_GE(secondIndex, 0);
    std::optional<CRequestHold> hold;
    if (during == During::kInit) hold.emplace(second.Model(), kStreamStart);
    if (during == During::kUnInit) hold.emplace(second.Model(), kStreamStop);

    // The host's other thread, and when it is inside its call.
    std::atomic<pid_t> tid{0};
    int hostResult = 0;
    HANDLE opened = nullptr;
    std::function<int()> hostCall;
    switch (during) {
        case During::kNothing:
            break;
        case During::kInit:
            hostCall = [&] { return CameraInit(&opened, secondIndex); };
            break;
        case During::kFrameWait:
            hostCall = [&] {
                stImageInfo frame{};
                return CameraGetImageBufferEx(other, &frame, 60000) != nullptr ? 0 : -1;
            };
            break;
        case During::kUnInit:
            hostCall = [&] { return CameraUnInit(other); };
            break;
    }
    std::thread host;
    if (hostCall) {
        host = std::thread([&] {
            tid = static_cast<pid_t>(syscall(SYS_gettid));
            hostResult = hostCall();
        });
    }
    bool inside = true;
    if (hold) inside = hold->WaitHeld(60s);
    if (during == During::kFrameWait) inside = WaitAsleep(tid, 60s);

    // What the child calls and what each must answer; the child's own variables are checked
    // untouched as well.
    int count = 77;
    HANDLE childOpened = nullptr;
    tDevInfo info{};
    stImageInfo frame{};
    int state = 5;
    struct Call {
        const char* name;
        std::function<int()> call;
        int expected;
    };
    constexpr int kRefused = CAMERA_STATUS_NOT_SUPPORTED;
    const Call kCalls[] = {
        {"CameraEnumerateDevice", [&] { return CameraEnumerateDevice(&count); }, kRefused},
        {"CameraEnumerateDevice (null)", [] { return CameraEnumerateDevice(nullptr); }, kRefused},
        {"CameraEnumerateDeviceEx", [&] { return CameraEnumerateDeviceEx(&count, 3); }, kRefused},
        {"CameraGetEnumIndexInfo", [&] { return CameraGetEnumIndexInfo(0, &info); }, kRefused},
        {"CameraInit", [&] { return CameraInit(&childOpened, 0); }, kRefused},
        {"CameraInitEx3", [&] { return CameraInitEx3(&childOpened, "QV-FORK-0001"); }, kRefused},
        {"CameraSetOutputIOState", [&] { return CameraSetOutputIOState(h, 0, 1); }, kRefused},
        {"CameraGetOutputIOState", [&] { return CameraGetOutputIOState(h, 0, &state); }, kRefused},
        {"CameraGetImageBufferEx (null)",
         [&] { return CameraGetImageBufferEx(h, &frame, 1000) == nullptr ? 1 : 0; }, 1},
        {"CameraPause", [&] { return CameraPause(h); }, kRefused},
        {"CameraUnInit", [&] { return CameraUnInit(h); }, kRefused},
        // The camera of the host's other thread (none yet, or none any more, in some rows).
        {"CameraGetImageBufferEx (other, null)",
         [&] { return CameraGetImageBufferEx(other, &frame, 1000) == nullptr ? 1 : 0; }, 1},
        {"CameraPause (other)", [&] { return CameraPause(other); }, kRefused},
        {"CameraUnInit (null)", [] { return CameraUnInit(nullptr); }, kRefused},
        {"count untouched", [&] { return count; }, 77},
        {"no handle", [&] { return childOpened == nullptr ? 1 : 0; }, 1},
        {"state untouched", [&] { return state; }, 5},
        {"information untouched", [&] { return static_cast<int>(info.acSn[0]); }, 0},
    };
    constexpr size_t kCount = std::size(kCalls);

    // No assertion returns before the host's thread is joined.
    std::array<int, kCount> results{};
    bool answered = false;
    int status = 0;
    int fds[2];
    const bool piped = inside && pipe(fds) == 0;
    if (piped) std::fflush(nullptr);
    const pid_t child = piped ? fork() : -1;
    if (child >= 0) {
        if (child == 0) {
            std::array<int, kCount> got{};
            for (size_t i = 0; i < kCount; ++i) got[i] = kCalls[i].call();
            // Past the device emulation's preload, whose lock a thread of the parent may have
            // held at the fork.
            syscall(SYS_write, fds[1], got.data(), sizeof got);
            _exit(0);
        }
        close(fds[1]);
        // A child that waits for a lock or a thread of its parent's is ended after a minute.
        answered =
            qvtest::ReadFromChild(fds[0], results.data(), sizeof results, 60s) == sizeof results;
        if (!answered) kill(child, SIGKILL);
        close(fds[0]);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    } else if (piped) {
        close(fds[0]);
        close(fds[1]);
    }

    // The host's call goes on.
    if (hold) hold->Release();
    if (during == During::kFrameWait) second.AllowFrames(1);
    if (host.joinable()) host.join();
    if (opened != nullptr) m_handles.push_back(opened);
    if (during == During::kUnInit && hostResult == 0) std::erase(m_handles, other);

    ASSERT_TRUE(inside) << "the host's other thread never was inside its call";
    ASSERT_GE(child, 0) << "no pipe or no fork";
    ASSERT_TRUE(answered) << "the child did not answer within a minute";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    for (size_t i = 0; i < kCount; ++i) EXPECT_EQ(results[i], kCalls[i].expected) << kCalls[i].name;

    // The host's call ended as it would have without the child: the second camera opened, its
    // frame came, it closed.
    EXPECT_EQ(hostResult, 0);
    EXPECT_EQ(opened != nullptr, during == During::kInit);
    // The host's camera and handle are untouched.
    EXPECT_TRUE(TakeRaw(h).has_value());
    EXPECT_EQ(CameraPause(h), 0);
    int count2 = 0;
    EXPECT_EQ(CameraEnumerateDevice(&count2), 0);
    EXPECT_EQ(count2, 2);
}

INSTANTIATE_TEST_SUITE_P(Host, UsbForkedChild,
                         ::testing::Values(During::kNothing, During::kInit, During::kFrameWait,
                                           During::kUnInit),
                         [](const ::testing::TestParamInfo<During>& param) {
                             switch (param.param) {
                                 case During::kNothing:
                                     return "BetweenCalls";
                                 case During::kInit:
                                     return "DuringCameraInit";
                                 case During::kFrameWait:
                                     return "DuringAFrameWait";
                                 case During::kUnInit:
                                     return "DuringCameraUnInit";
                             }
                             return "";
                         });

}  // namespace QV_FILE_ID
}  // namespace
}  // namespace e2etest
