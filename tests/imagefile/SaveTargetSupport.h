// Shared pieces of the tests of where image files and recordings land: the formats with their
// codes for a file that cannot be created, the kernel's protections of shared folders set for a
// test, another file-system user, a thread without /proc and one with a folder whose links the
// kernel does not follow.
#pragma once

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "FileReaders.h"
#include "FrameMaker.h"
#include "OpenWatch.h"
#include "QVCameraApi.h"
#include "control/CameraControl.h"

namespace savetest {

namespace fs = std::filesystem;
using filetest::MakeFrame;
using filetest::ReadAll;
using filetest::TempDir;
using filetest::TestFrame;
using filetest::WriteAll;

inline constexpr uid_t kOther = 65534;  // nobody
inline constexpr gid_t kOtherGroup = 65534;

struct Format {
    int type;
    const char* extension;
    int cannotCreate;  // the code for a file that cannot be created
};
inline constexpr Format kFormats[] = {
    {1, ".jpg", CAMERA_STATUS_FAILED},
    {2, ".bmp", CAMERA_STATUS_IO_ERROR},
    {4, ".raw", CAMERA_STATUS_FAILED},
    {8, ".png", CAMERA_STATUS_FAILED},
};
// The image formats and the recording (type 0, ".avi").
inline std::vector<Format> FormatsAndRecording() {
    std::vector<Format> formats(std::begin(kFormats), std::end(kFormats));
    formats.push_back({0, ".avi", CAMERA_STATUS_FILE_OPEN_FAILED});
    return formats;
}

// Sets fs.protected_symlinks (or another of the kernel's protections of shared folders) while
// it lives and puts the earlier value back. The setting is the host's: every user of it holds a
// lock on the setting's own file meanwhile, so that test processes running side by side (other
// build trees too) neither see nor restore each other's value. That file is the kernel's, so no
// other user can put a link in its place or hold its lock; a lock not had within a minute makes
// the test skip, saying so.
class LinkProtection {
  public:
    explicit LinkProtection(char value, const char* path = kPath) : m_path(path) {
        m_lock = open(m_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (m_lock < 0) {
            m_why = std::string(m_path) + " cannot be opened: " + std::strerror(errno);
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() > deadline) {
                m_why = std::string("no lock on ") + m_path +
                        " within a minute: " + std::strerror(errno);
                close(m_lock);
                m_lock = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_old = Read();
        m_set = m_old != 0 && Write(value) && Read() == value;
        if (!m_set) m_why = std::string(m_path) + " cannot be set here";
    }
    ~LinkProtection() {
        if (m_set) Write(m_old);
        if (m_lock >= 0) close(m_lock);  // releases the lock
    }
    LinkProtection(const LinkProtection&) = delete;
    LinkProtection& operator=(const LinkProtection&) = delete;
    bool Set() const { return m_set; }
    const std::string& Why() const { return m_why; }

  private:
    static constexpr const char* kPath = "/proc/sys/fs/protected_symlinks";
    char Read() const {
        const int fd = open(m_path, O_RDONLY | O_CLOEXEC);
        char c = 0;
        if (fd >= 0 && read(fd, &c, 1) != 1) c = 0;
        if (fd >= 0) close(fd);
        return c;
    }
    bool Write(char value) const {
        const int fd = open(m_path, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = write(fd, &value, 1) == 1;
        close(fd);
        return ok;
    }
    const char* m_path;
    int m_lock = -1;
    char m_old = 0;
    bool m_set = false;
    std::string m_why;
};

// Exchanges two names, each exchange atomic, in a loop on a thread of its own while it lives.
// It is made only once the first exchange is done, so that what the caller does next meets both
// states of the names.
class NameSwapper {
  public:
    NameSwapper(std::string a, std::string b)
        : m_thread([this, a = std::move(a), b = std::move(b)](std::stop_token stop) {
              while (!stop.stop_requested() &&
                     renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
                  m_swaps.fetch_add(1);
              m_ended = true;
          }) {
        for (int waited = 0; m_swaps.load() == 0 && !m_ended.load() && waited < 60000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    NameSwapper(const NameSwapper&) = delete;
    NameSwapper& operator=(const NameSwapper&) = delete;
    int Swaps() const { return m_swaps.load(); }
    // An exchange failed, as a name was missing: the swapping has ended.
    bool Ended() const { return m_ended.load(); }

  private:
    std::atomic<int> m_swaps{0};
    std::atomic<bool> m_ended{false};
    std::jthread m_thread;  // last: stopped and joined before the counts go
};

// The calling thread reaches files as another user (file-system ids only, which also drops
// root's right to ignore permission bits) while it lives.
class FileUser {
  public:
    FileUser(uid_t uid, gid_t gid) {
        setfsgid(gid);
        setfsuid(uid);
        m_set = static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) == uid &&
                static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))) == gid;
    }
    ~FileUser() {
        setfsuid(getuid());
        setfsgid(getgid());
    }
    FileUser(const FileUser&) = delete;
    FileUser& operator=(const FileUser&) = delete;
    bool Set() const { return m_set; }

  private:
    bool m_set = false;
};

// A link owned by owner (the caller is root).
inline void MakeLink(const std::string& to, const std::string& at, uid_t owner) {
    fs::create_symlink(to, at);
    ASSERT_EQ(lchown(at.c_str(), owner, owner), 0) << at;
}

// A private name of this process's saves, under which a refused save may leave another's entry:
// ".qv-", the process ID, "-", a count, ".part".
inline bool IsPrivateName(const std::string& name) {
    const std::string head = ".qv-" + std::to_string(getpid()) + "-";
    const std::string tail = ".part";
    return name.size() > head.size() + tail.size() && name.compare(0, head.size(), head) == 0 &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0 &&
           std::all_of(name.begin() + head.size(), name.end() - tail.size(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Names in a folder, sorted, for "nothing else was made".
inline std::vector<std::string> NamesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs body on a thread of its own that sees no /proc (a bare container, a chroot): its own
// mount namespace, nothing shared back. False when /proc cannot be taken away here.
inline bool RunWithoutProc(const std::function<void()>& body) {
    bool unmounted = false;
    std::thread([&] {
        if (unshare(CLONE_FS | CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            umount2("/proc", MNT_DETACH) != 0 || access("/proc/self", F_OK) == 0)
            return;
        unmounted = true;
        body();
    }).join();
    return unmounted;
}

// Moves the calling thread into a mount namespace of its own (nothing shared back) and mounts an
// empty tmpfs on path there whose links the kernel follows none of. False, with errno, where
// that cannot be done here.
inline bool MountWithoutLinks(const std::string& path) {
    return unshare(CLONE_FS | CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("none", path.c_str(), "tmpfs", MS_NOSYMFOLLOW, "mode=0755") == 0;
}

// What a save made in a folder mounted without links (SaveInMountedFolder) gave.
struct MountedSave {
    bool mounted = false, watched = false;
    int why = 0, result = 0;
};

// A save on a thread of its own, in a mount namespace of its own where shared is mounted anew,
// none of its links followed by the kernel (MountWithoutLinks; folder: that folder opened,
// reached from any mount namespace). There prepare runs first, unwatched; then save, under a
// watch in mode whose watcher runs before ahead of each of its opens (and of its renames and
// links, where mode watches them).
inline MountedSave SaveInMountedFolder(const std::string& shared, int& folder,
                                       const WatchMode& mode,
                                       std::function<void(const OpenWatch::Call&)> before,
                                       const std::function<void()>& prepare,
                                       const std::function<int()>& save) {
    MountedSave s;
    OpenWatch watch;
    std::promise<bool> watching;
    watch.BeforeEachOpen(std::move(before));
    std::thread saver([&] {
        if (!MountWithoutLinks(shared)) {
            s.why = errno;
            watching.set_value(false);
            return;
        }
        s.mounted = true;
        folder = open(shared.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        prepare();
        s.watched = watch.Watch(mode);
        s.why = errno;
        watching.set_value(s.watched);
        if (s.watched) s.result = save();
    });
    if (watching.get_future().get()) watch.Serve();
    saver.join();
    watch.Stop();
    if (folder >= 0) close(folder);
    return s;
}

class SaveTarget : public ::testing::Test {
  protected:
    int Save(const std::string& base, const Format& format) {
        return m_control.CameraSaveImage(base.c_str(), m_frame.bytes.data(), &m_frame.head,
                                         format.type, 90);
    }
    int Record(const std::string& path) {
        return m_control.CameraStartRecord(path.c_str(), 0, 80, 25);
    }
    // The frame saved by camera under base with the format's extension, or, for the recording, a
    // recording started there and stopped at once: the save's or the start's result.
    int SaveOrRecord(CameraControl& camera, const std::string& base, const Format& format) {
        if (format.type != 0)
            return camera.CameraSaveImage(base.c_str(), m_frame.bytes.data(), &m_frame.head,
                                          format.type, 90);
        const int result = camera.CameraStartRecord((base + format.extension).c_str(), 0, 80, 25);
        if (result == 0) camera.CameraStopRecord();
        return result;
    }

    CameraControl m_control{nullptr};  // saving needs no camera
    const TestFrame m_frame = MakeFrame(4, 2, CAMERA_MEDIA_TYPE_MONO8, 5);
    TempDir m_dir;
};

// What a name in a folder holds while a save looks at it: a hard link of one of the folder's
// entries, put there through a staged name so that it never holds nothing in between, or nothing
// (an empty entry). The folder is read at each put: it may be opened after the holder is made.
class NameHolder {
  public:
    NameHolder(const int& folder, std::string leaf) : m_folder(folder), m_leaf(std::move(leaf)) {}
    void Put(const std::string& entry) {
        if (entry == m_there) return;
        if (entry.empty()) {
            EXPECT_EQ(unlinkat(m_folder, m_leaf.c_str(), 0), 0);
        } else {
            EXPECT_EQ(linkat(m_folder, entry.c_str(), m_folder, "staged", 0), 0) << entry;
            EXPECT_EQ(renameat(m_folder, "staged", m_folder, m_leaf.c_str()), 0) << entry;
        }
        m_there = entry;
    }
    // Ahead of an open of the name that makes nothing: the link "out" for a walk, which looks at
    // the name alone, and nothing for a look of the kernel, which follows links; true for a look.
    // False, and nothing put, for any other open.
    bool LinkForWalksOnly(const OpenWatch::Call& call) {
        if ((call.flags & O_CREAT) != 0 || fs::path(call.name).filename() != m_leaf) return false;
        const bool look = (call.flags & O_NOFOLLOW) == 0;
        Put(look ? "" : "out");
        return look;
    }

  private:
    const int& m_folder;
    std::string m_leaf;
    std::string m_there;
};

}  // namespace savetest
