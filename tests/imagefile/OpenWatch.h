// The opens of one thread as the kernel gets them, for tests that must see the flags an open was
// made with; and a file system without the atomic rename forms, or one that keeps the files it
// is asked to remove while they are open, for that thread.
#pragma once

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace savetest {

// What the watched thread meets besides the watch of its opens.
struct WatchMode {
    // A file system without the atomic rename forms (as NFS is): renameat2 with any flag
    // answers EINVAL.
    bool plainRenames = false;
    // Every rename and link that goes on (rename, renameat, renameat2, link, linkat) is
    // handed to the watcher as well.
    bool watchPuts = false;
    // No hard links (as some FUSE file systems have): link and linkat answer EPERM.
    bool noLinks = false;
    // A file this process holds open (by any descriptor, O_PATH too) that the thread
    // unlinks is renamed to a hidden name beside it instead (".nfs" and a count), as the
    // NFS client and FUSE's high-level library do; it stays there.
    bool keepOpenFiles = false;
};

// The opens of one thread as the kernel gets them (name and flags), seen through a seccomp
// filter that hands every open of that thread to a watcher thread, which notes it and lets it
// go on unchanged. Watch() installs the filter on the calling thread, which keeps it for its
// life; the watcher runs on a thread the filter does not reach, until Stop().
class OpenWatch {
  public:
    struct Call {
        std::string name;       // the name opened, or for a rename or link the name it puts
        int flags;              // the open's flags, or renameat2's or linkat's
        long nr = __NR_openat;  // the call: open, openat, or, when puts are watched, another
        std::string from;       // for a rename or link, the name renamed or linked
        // A call that puts an entry under a name: a rename or a link.
        bool Puts() const { return nr != __NR_openat && nr != __NR_open; }
    };
    ~OpenWatch() { Stop(); }
    // On the thread to watch; false (with errno) where the kernel offers no such filter.
    bool Watch(WatchMode mode = {}) {
        const uint32_t putAction = mode.watchPuts ? SECCOMP_RET_USER_NOTIF : SECCOMP_RET_ALLOW;
        const uint32_t unlinkAction =
            mode.keepOpenFiles ? SECCOMP_RET_USER_NOTIF : SECCOMP_RET_ALLOW;
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 10, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 9, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 10, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 12, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rename, 11, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 6, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_link, 5, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unlinkat, 1, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unlink, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, unlinkAction),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
            BPF_STMT(BPF_RET | BPF_K,
                     mode.noLinks ? SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA) : putAction),
            // The flags, an unsigned int: the low half of the argument.
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, mode.plainRenames
                                          ? SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)
                                          : putAction),
            BPF_STMT(BPF_RET | BPF_K, putAction),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
        const long fd = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
        if (fd < 0) return false;
        m_listener.store(static_cast<int>(fd));
        return true;
    }
    // Runs body on a thread of its own, watched with mode and served by this watcher meanwhile
    // (BeforeEachOpen set before), then stops. False, with *why, where the thread cannot be
    // watched: body does not run then.
    bool Run(WatchMode mode, const std::function<void()>& body, int* why) {
        std::promise<bool> watching;
        std::thread thread([&] {
            const bool watched = Watch(mode);
            *why = errno;
            watching.set_value(watched);
            if (watched) body();
        });
        const bool watched = watching.get_future().get();
        if (watched) Serve();
        thread.join();
        Stop();
        return watched;
    }
    // Runs on the watcher for every open before the open goes on, the watched thread waiting
    // in it meanwhile: a test changes what the open will find there. Set before Serve().
    void BeforeEachOpen(std::function<void(const Call&)> before) { m_before = std::move(before); }
    // From a thread the filter does not reach, once Watch() has succeeded.
    void Serve() {
        m_stop = eventfd(0, EFD_CLOEXEC);
        m_watcher = std::thread([this] { Loop(); });
    }
    void Stop() {
        if (m_watcher.joinable()) {
            const uint64_t one = 1;
            EXPECT_EQ(write(m_stop, &one, sizeof one), static_cast<ssize_t>(sizeof one));
            m_watcher.join();
        }
        if (m_stop >= 0) close(m_stop);
        m_stop = -1;
        if (m_listener.load() >= 0) close(m_listener.load());
        m_listener.store(-1);
    }
    std::vector<Call> Calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // With keepOpenFiles: the unlinks the thread made, and how many of them kept an open file.
    int Unlinks() const { return m_unlinks.load(); }
    int Kept() const { return m_kept.load(); }

  private:
    void Loop() {
        seccomp_notif_sizes sizes{};
        if (syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) return;
        std::vector<uint8_t> request(std::max<size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
        std::vector<uint8_t> response(
            std::max<size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
        const int listener = m_listener.load();
        for (;;) {
            pollfd fds[2] = {{listener, POLLIN, 0}, {m_stop, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0 || (fds[0].revents & (POLLHUP | POLLERR)) != 0) return;
            std::fill(request.begin(), request.end(), 0);
            auto* req = reinterpret_cast<seccomp_notif*>(request.data());
            if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, req) != 0) continue;
            // The watched thread waits in the call meanwhile, and shares this memory: its name
            // stays where it is until the answer.
            const auto text = [&](int arg) {
                const auto* p = reinterpret_cast<const char*>(req->data.args[arg]);
                return std::string(p != nullptr ? p : "");
            };
            std::fill(response.begin(), response.end(), 0);
            auto* resp = reinterpret_cast<seccomp_notif_resp*>(response.data());
            resp->id = req->id;
            resp->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            if (req->data.nr == __NR_unlinkat || req->data.nr == __NR_unlink) {
                const bool at = req->data.nr == __NR_unlinkat;
                // The thread's descriptors are this process's: its folder is reached as it is.
                if (KeepOpenFile(at ? static_cast<int>(req->data.args[0]) : AT_FDCWD,
                                 text(at ? 1 : 0), at ? static_cast<int>(req->data.args[2]) : 0))
                    resp->flags = 0;  // done: the call answers 0 without going on
                ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, resp);
                continue;
            }
            Call call;
            call.nr = req->data.nr;
            if (call.nr == __NR_openat || call.nr == __NR_open) {
                const bool at = call.nr == __NR_openat;
                call.name = text(at ? 1 : 0);
                call.flags = static_cast<int>(req->data.args[at ? 2 : 1]);
            } else if (call.nr == __NR_rename || call.nr == __NR_link) {
                call.from = text(0);
                call.name = text(1);
                call.flags = 0;
            } else {
                call.from = text(1);
                call.name = text(3);
                call.flags = call.nr == __NR_renameat2 || call.nr == __NR_linkat
                                 ? static_cast<int>(req->data.args[4])
                                 : 0;
            }
            {
                std::lock_guard lock(m_mutex);
                m_calls.push_back(call);
            }
            if (m_before) m_before(call);
            ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, resp);
        }
    }
    // An unlink of name in folder: where it names a regular file that a descriptor of this
    // process holds, the file is renamed to a hidden name beside it instead, and true.
    bool KeepOpenFile(int folder, const std::string& name, int flags) {
        ++m_unlinks;
        struct stat st {};
        if ((flags & AT_REMOVEDIR) != 0 ||
            fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            return false;
        bool held = false;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            struct stat open {};
            held = held || (stat(fd.path().c_str(), &open) == 0 && open.st_dev == st.st_dev &&
                            open.st_ino == st.st_ino);
        }
        const std::string hidden = ".nfs" + std::to_string(m_kept.load());
        if (!held || renameat(folder, name.c_str(), folder, hidden.c_str()) != 0) return false;
        ++m_kept;
        return true;
    }

    std::atomic<int> m_listener{-1};
    int m_stop = -1;
    std::thread m_watcher;
    std::function<void(const Call&)> m_before;
    std::mutex m_mutex;  // guards m_calls
    std::vector<Call> m_calls;
    std::atomic<int> m_unlinks{0}, m_kept{0};
};

}  // namespace savetest
