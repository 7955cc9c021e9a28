// A process forked while another thread of its parent makes the process's camera manager for the
// first time. Whatever that thread was doing at the fork, the child's calls answer at once: the
// thread is not in the child, and nothing it had begun may be waited for there.
//
// The fork handlers are where such a first call could be caught half way: this program stands
// between the libraries and the C library's registration of fork handlers, and while a test
// holds it, a registration from the thread making the manager waits there.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include "ChildPipe.h"
#include "FakeCameraFactory.h"
#include "FakeDevice.h"
#include "OwnProcess.h"
#include "QVCameraApi.h"
#include "Sanitizers.h"

namespace {
namespace QV_FILE_ID {

using qvtest::kAddressSanitizer;

using namespace std::chrono_literals;

std::mutex g_holdMutex;
std::condition_variable g_holdChanged;
bool g_holding = false;              // a registration from g_heldThread waits while set
pthread_t g_heldThread{};            // valid while g_holding
bool g_registrationWaiting = false;  // that thread waits in a registration now

}  // namespace QV_FILE_ID
}  // namespace

// A sanitizer's runtime registers its own fork handlers while it starts, before code it
// instruments may run: under a sanitizer nothing stands in between, and the first call is not
// held (the child is then forked after it).
#if defined(QV_TEST_ASAN) || defined(QV_TEST_TSAN)
#define QV_HOLDS_REGISTRATIONS 0
#else
#define QV_HOLDS_REGISTRATIONS 1
#endif

#if QV_HOLDS_REGISTRATIONS
using ForkHandler = void (*)();
using RegisterAtFork = int (*)(ForkHandler, ForkHandler, ForkHandler, void*);

// The C library's registration behind pthread_atfork.
extern "C" int __register_atfork(ForkHandler prepare, ForkHandler parent, ForkHandler child,
                                 void* dso) {
    using namespace QV_FILE_ID;
    static const auto next =
        reinterpret_cast<RegisterAtFork>(dlsym(RTLD_NEXT, "__register_atfork"));
    {
        std::unique_lock<std::mutex> lock(g_holdMutex);
        if (g_holding && pthread_equal(g_heldThread, pthread_self())) {
            g_registrationWaiting = true;
            g_holdChanged.notify_all();
            g_holdChanged.wait(lock, [] { return !g_holding; });
            g_registrationWaiting = false;
        }
    }
    return next(prepare, parent, child, dso);
}
#endif

namespace {
namespace QV_FILE_ID {

// Forks a child that enumerates and reports the result; -100 when it did not answer within a
// minute (it is killed then).
int ChildEnumeration() {
    int fds[2];
    if (pipe(fds) != 0) return -101;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -102;
    if (child == 0) {
        int count = 77;
        int result = CameraEnumerateDevice(&count);
        if (result == CAMERA_STATUS_NOT_SUPPORTED && count != 77) result = -103;
        syscall(SYS_write, fds[1], &result, sizeof result);
        _exit(0);
    }
    close(fds[1]);
    int result = 0;
    const size_t got = qvtest::ReadFromChild(fds[0], &result, sizeof result, 60s);
    close(fds[0]);
    if (got != sizeof result) {
        kill(child, SIGKILL);
        result = -100;
    }
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return result;
}

// The fork comes while the first enumeration waits in a fork handler's registration, when it
// makes one; else when it has returned. Either way the child is refused at once.
TEST(ManagerFork, ChildForkedDuringTheFirstCallAnswersAtOnce) {
    if (kAddressSanitizer) {
        // Its runtime's allocator is not safe across fork() in a process with threads.
        GTEST_SKIP() << "fork() in a threaded process does not run under AddressSanitizer";
    }
    // In a process of its own, so that the manager is made there for the first time (and again
    // at each repetition).
    qvtest::RunInOwnProcess([] {
        const qvsim::ManagerFakes fakes = qvsim::InstallManagerFakes();
        ASSERT_NE(fakes.usb, nullptr);
        fakes.usb->AddDevice(std::make_shared<qvsim::CFakeDevice>("U1", "Zulu"));

        bool returned = false;
        int count = 0;
        int enumerated = -1;
        std::unique_lock<std::mutex> lock(g_holdMutex);
        std::thread first([&] {
            {
                std::lock_guard<std::mutex> hold(g_holdMutex);
                g_heldThread = pthread_self();
                g_holding = true;
            }
            enumerated = CameraEnumerateDevice(&count);
            std::lock_guard<std::mutex> done(g_holdMutex);
            g_holding = false;
            returned = true;
            g_holdChanged.notify_all();
        });
        const bool reached =
            g_holdChanged.wait_for(lock, 60s, [&] { return g_registrationWaiting || returned; });
        const bool ended = returned;
        lock.unlock();
        // A thread that has ended is joined before the fork, not left to the child.
        if (ended) first.join();

        const int child = reached ? ChildEnumeration() : -104;

        {
            std::lock_guard<std::mutex> release(g_holdMutex);
            g_holding = false;
        }
        g_holdChanged.notify_all();
        if (first.joinable()) first.join();
        ASSERT_TRUE(reached) << "the first enumeration neither returned nor registered";
        EXPECT_EQ(enumerated, 0);
        EXPECT_EQ(count, 1);
        EXPECT_NE(child, -100) << "the child did not answer within a minute";
        EXPECT_EQ(child, CAMERA_STATUS_NOT_SUPPORTED);
    });
}

}  // namespace QV_FILE_ID
}  // namespace
