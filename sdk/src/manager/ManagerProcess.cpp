#include "manager/ManagerProcess.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace {

enum Owner : int { kNone, kThisProcess, kForkedChild };
std::atomic<int> g_owner{kNone};
// A process ID alone does not tell a forked child: the first process of a PID namespace has ID
// 1, and so has its child forked into a namespace of its own. The fork handler tells it; the ID
// still tells a child made without fork(), but for one case that nothing here tells: a child
// that clone() made, without fork(), into a namespace of its own, of a process that is the first
// of its namespace (as in a container). It has ID 1 as its parent has, runs no fork handler, and
// is taken for the manager's process.
std::atomic<pid_t> g_ownerPid{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "read and written in a fork child handler");

// Runs in the child of every fork(), where only the forking thread exists: one lock-free atomic
// operation, as in a signal handler. A process that never made the manager stays free in its
// child.
void MarkForkedChild() {
    int owner = kThisProcess;
    g_owner.compare_exchange_strong(owner, kForkedChild);
}

// Registered when the library is loaded, not by the first Record(): a function-local static
// there would leave a child forked during that first call waiting for ever for an
// initialisation its parent's thread began. Registered with the library's handle, so an unload
// before any manager was made removes it.
[[maybe_unused]] const bool g_forkHandled = pthread_atfork(nullptr, nullptr, MarkForkedChild) == 0;

}  // namespace

void CManagerProcess::Record() {
    if (g_owner.load() != kNone) return;
    // The ID before the owner: whoever sees this process as the owner sees its ID too.
    g_ownerPid = getpid();
    int none = kNone;
    g_owner.compare_exchange_strong(none, kThisProcess);
}

bool CManagerProcess::Elsewhere() {
    const int owner = g_owner.load();
    if (owner == kForkedChild) return true;
    return owner == kThisProcess && g_ownerPid.load() != getpid();
}
