// A child that fork() makes of a host whose SDK has found and opened a camera. The manager's
// threads are not in the child, among them the USB event thread, which holds libusb's event lock
// while it waits for events: every call that needs the manager or the camera would wait there
// for ever. The child's calls answer at once instead, and the host's camera streams on.
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>

#include "ChildPipe.h"
#include "Sanitizers.h"
#include "UsbEndToEndFixture.h"

namespace e2etest {
namespace {

using qvtest::kAddressSanitizer;

TEST_F(UsbEndToEnd, ForkedChildIsRefusedAtOnceAndTheHostStreamsOn) {
    if (kAddressSanitizer) {
        // Its runtime's allocator is not safe across fork() in a process with threads: a child
        // forked while another thread holds one of its locks hangs at its next allocation.
        GTEST_SKIP() << "fork() in a threaded process does not run under AddressSanitizer";
    }
    Plug(4, "QV-FORK-0001");
    ASSERT_EQ(EnumerateUntil(1), 0);
    HANDLE h = Init(0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(CameraPlay(h), 0);
    ASSERT_TRUE(TakeRaw(h).has_value());

    // What the child calls and what each must answer; the child's own variables are checked
    // untouched as well.
    int count = 77;
    HANDLE opened = nullptr;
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
        {"CameraInit", [&] { return CameraInit(&opened, 0); }, kRefused},
        {"CameraInitEx3", [&] { return CameraInitEx3(&opened, "QV-FORK-0001"); }, kRefused},
        {"CameraSetOutputIOState", [&] { return CameraSetOutputIOState(h, 0, 1); }, kRefused},
        {"CameraGetOutputIOState", [&] { return CameraGetOutputIOState(h, 0, &state); }, kRefused},
        {"CameraGetImageBufferEx (null)",
         [&] { return CameraGetImageBufferEx(h, &frame, 1000) == nullptr ? 1 : 0; }, 1},
        {"CameraPause", [&] { return CameraPause(h); }, kRefused},
        {"CameraUnInit", [&] { return CameraUnInit(h); }, kRefused},
        {"CameraUnInit (null)", [] { return CameraUnInit(nullptr); }, kRefused},
        {"count untouched", [&] { return count; }, 77},
        {"no handle", [&] { return opened == nullptr ? 1 : 0; }, 1},
        {"state untouched", [&] { return state; }, 5},
        {"information untouched", [&] { return static_cast<int>(info.acSn[0]); }, 0},
    };
    constexpr size_t kCount = std::size(kCalls);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::array<int, kCount> results{};
        for (size_t i = 0; i < kCount; ++i) results[i] = kCalls[i].call();
        // Past the device emulation's preload, whose lock a thread of the parent may have held
        // at the fork.
        syscall(SYS_write, fds[1], results.data(), sizeof results);
        _exit(0);
    }
    close(fds[1]);
    // A child that waits for a lock or a thread of its parent's is ended after a minute.
    std::array<int, kCount> results{};
    const bool answered =
        qvtest::ReadFromChild(fds[0], results.data(), sizeof results, 60s) == sizeof results;
    if (!answered) kill(child, SIGKILL);
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(answered) << "the child did not answer within a minute";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    for (size_t i = 0; i < kCount; ++i) EXPECT_EQ(results[i], kCalls[i].expected) << kCalls[i].name;

    // The host's camera and handle are untouched.
    EXPECT_TRUE(TakeRaw(h).has_value());
    EXPECT_EQ(CameraPause(h), 0);
    int count2 = 0;
    EXPECT_EQ(CameraEnumerateDevice(&count2), 0);
    EXPECT_EQ(count2, 1);
}

}  // namespace
}  // namespace e2etest
