// Where recordings land when their name is not a plain new file: only a regular file the kernel
// would open for a file to be created, or nothing, is recorded over; what is put under the name
// while it is looked at is never written, and without /proc never waited on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "OpenWatch.h"
#include "SaveTargetSupport.h"

namespace {
namespace QV_FILE_ID {

using namespace savetest;

// The status flags of this process's descriptor of path (-1 when it has none).
int FlagsOfOpenFile(const std::string& path) {
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec) != fs::path(path)) continue;
        std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
        std::string key;
        while (info >> key) {
            if (key != "flags:") continue;
            std::string octal;
            info >> octal;
            return static_cast<int>(std::stol(octal, nullptr, 8));
        }
    }
    return -1;
}

// Counts the opens of a FIFO for writing while it lives: each wakes its reader thread. Its end
// wakes the reader once more and waits until it has gone.
class FifoWakes {
  public:
    explicit FifoWakes(std::string path)
        : m_path(std::move(path)), m_reader([this] {
              for (;;) {
                  const int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
                  const bool stopped = m_stop.load();
                  if (!stopped) m_woken.fetch_add(1);
                  if (fd >= 0) close(fd);
                  if (stopped || fd < 0) break;
              }
          }) {}
    ~FifoWakes() {
        m_stop = true;
        const int release = open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        m_reader.join();
        if (release >= 0) close(release);
    }
    FifoWakes(const FifoWakes&) = delete;
    FifoWakes& operator=(const FifoWakes&) = delete;
    int Woken() const { return m_woken.load(); }

  private:
    const std::string m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_woken{0};
    std::thread m_reader;  // last: made once the rest is
};

// A recording opens its file as opening it for writing would: a read lease another holder keeps
// on the file is broken and waited out, not taken as a file that cannot be opened; also where
// /proc is missing and the file is opened by its name.
TEST_F(SaveTarget, ARecordingWaitsOutALeaseOnItsFile) {
    for (const bool withProc : {true, false}) {
        SCOPED_TRACE(withProc ? "with /proc" : "without /proc");
        const std::string name = m_dir / "leased.avi";
        WriteAll(name, std::vector<uint8_t>(100, 0x11));
        const int holder = open(name.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        // The break notice goes out as SIGURG, which is ignored unless handled: none is needed.
        ASSERT_EQ(fcntl(holder, F_SETSIG, SIGURG), 0);
        if (fcntl(holder, F_SETLEASE, F_RDLCK) != 0) {
            close(holder);
            GTEST_SKIP() << "no leases here: " << std::strerror(errno);
        }
        std::atomic<bool> broken{false};
        int result = 1;
        bool ran = true;
        {
            // The holder gives the lease up once it is asked to, as a lease holder must.
            std::jthread releaser([&](std::stop_token stop) {
                for (int waited = 0; waited < 60000 && !stop.stop_requested(); ++waited) {
                    if (fcntl(holder, F_GETLEASE) != F_RDLCK) {
                        broken = true;
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                fcntl(holder, F_SETLEASE, F_UNLCK);
            });
            if (withProc)
                result = Record(name);
            else
                ran = RunWithoutProc([&] { result = Record(name); });
        }
        close(holder);
        if (!ran) {
            std::cout << "[ SKIPPED ] /proc cannot be taken away here\n";
            continue;
        }
        EXPECT_TRUE(broken.load());
        EXPECT_EQ(result, 0);
        if (result == 0) {
            EXPECT_EQ(m_control.CameraStopRecord(), 0);
        }
        const std::vector<uint8_t> after = ReadAll(name);
        ASSERT_GE(after.size(), 12u);
        EXPECT_EQ(std::string(after.begin(), after.begin() + 4), "RIFF");
        fs::remove(name);
    }
}

// A recording never opens what is not a regular file, also when the name changes between the
// look at it and the open: a FIFO swapped in at that moment is not opened (a reader waiting on
// it would be woken, and a device node's driver would be called).
TEST_F(SaveTarget, ARecordingNeverOpensAFifoSwappedInAfterTheLook) {
    const std::string fifo = m_dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const std::string name = m_dir / "rec.avi";
    const std::string other = m_dir / "other";
    WriteAll(name, std::vector<uint8_t>(100, 0x22));
    fs::create_symlink("fifo", other);
    FifoWakes wakes(fifo);
    int swaps = 0;
    std::vector<int> results;
    {
        // The name is the regular file and the link to the FIFO in turn.
        NameSwapper swapper(name, other);
        for (int round = 0; round < 20000 && wakes.Woken() == 0; ++round) {
            const int result = Record(name);
            results.push_back(result);
            if (result == 0) m_control.CameraStopRecord();
        }
        swaps = swapper.Swaps();
    }
    EXPECT_GT(swaps, 0);
    EXPECT_EQ(wakes.Woken(), 0) << "the FIFO was opened after " << results.size() << " recordings";
    for (const int result : results)
        EXPECT_TRUE(result == 0 || result == CAMERA_STATUS_FILE_OPEN_FAILED) << result;
}

// A FIFO that comes under a recording's name where nothing was, between the look and the open,
// is not opened (the recording refuses it or makes its file before the FIFO comes).
TEST_F(SaveTarget, ARecordingNeverOpensAFifoComingWhereNothingWas) {
    const std::string fifo = m_dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    // The reader's own name for the FIFO, which stays while the other one moves.
    const std::string readerName = m_dir / "reader";
    ASSERT_EQ(link(fifo.c_str(), readerName.c_str()), 0);
    const std::string name = m_dir / "rec.avi";
    FifoWakes wakes(readerName);
    std::atomic<int> moves{0};
    std::vector<int> results;
    {
        // The FIFO comes under the empty name and goes again, each move atomic; a recording
        // made there meanwhile is removed so that the name is empty again. Only this thread
        // moves the FIFO, so what it removes is never the FIFO.
        std::jthread mover([&](std::stop_token stop) {
            while (!stop.stop_requested()) {
                if (renameat2(AT_FDCWD, fifo.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) !=
                    0) {
                    if (errno != EEXIST || unlink(name.c_str()) != 0) break;
                    continue;
                }
                if (rename(name.c_str(), fifo.c_str()) != 0) break;
                moves.fetch_add(1);
            }
        });
        for (int waited = 0; moves.load() == 0 && waited < 60000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int round = 0; round < 5000 && wakes.Woken() == 0; ++round) {
            const int result = Record(name);
            results.push_back(result);
            if (result == 0) m_control.CameraStopRecord();
        }
    }
    EXPECT_GT(moves.load(), 0);
    EXPECT_EQ(wakes.Woken(), 0) << "the FIFO was opened after " << results.size() << " recordings";
    for (const int result : results)
        EXPECT_TRUE(result == 0 || result == CAMERA_STATUS_FILE_OPEN_FAILED) << result;
}

// A recording opens its file as opening the name would: with fs.protected_regular on, a regular
// file in a sticky world-writable folder that neither the recorder nor the folder's owner owns
// is refused (the kernel refuses to open it for a file that is to be created), also when it is a
// hard link to a third user's file; the bytes stay. The recorder's own file is taken.
TEST_F(SaveTarget, ARecordingKeepsTheProtectionOfFilesInASharedFolder) {
    LinkProtection protection('1', "/proc/sys/fs/protected_regular");
    if (!protection.Set()) GTEST_SKIP() << protection.Why();
    const std::string shared = m_dir / "shared";
    const std::string victim = m_dir / "victim";
    const std::vector<uint8_t> before(3000, 0x44);
    struct Row {
        const char* name;
        uid_t owner;
        bool hardLink;
        bool taken;
    };
    const Row rows[] = {
        {"another user's file", kOther, false, false},
        {"a hard link to another user's file", kOther, true, false},
        {"the recorder's own file", 0, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::create_directory(shared);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        fs::create_directory(victim);
        const std::string name = shared + "/rec.avi";
        const std::string file = row.hardLink ? victim + "/important" : name;
        WriteAll(file, before);
        ASSERT_EQ(chown(file.c_str(), row.owner, row.owner), 0);
        ASSERT_EQ(chmod(file.c_str(), 0666), 0);
        if (row.hardLink) {
            ASSERT_EQ(link(file.c_str(), name.c_str()), 0);
        }

        const int result = Record(name);
        if (result == 0) {
            EXPECT_EQ(m_control.CameraStopRecord(), 0);
        }
        EXPECT_EQ(result, row.taken ? 0 : CAMERA_STATUS_FILE_OPEN_FAILED);
        EXPECT_EQ(ReadAll(file) == before, !row.taken);
        fs::remove_all(shared);
        fs::remove_all(victim);
    }
}

// Where /proc is not mounted (a bare container, a chroot), a recording still goes to a file that
// is already there, directly or through a link, as to a new one.
TEST_F(SaveTarget, ARecordingOverAFileNeedsNoProc) {
    const std::string name = m_dir / "rec.avi";
    const std::string linked = m_dir / "link.avi";
    const std::string fresh = m_dir / "fresh.avi";
    WriteAll(name, std::vector<uint8_t>(100, 0x55));
    fs::create_symlink("rec.avi", linked);
    int results[3] = {-1, -1, -1};
    const bool ran = RunWithoutProc([&] {
        const auto record = [&](const std::string& path) {
            const int result = Record(path);
            if (result == 0) m_control.CameraStopRecord();
            return result;
        };
        results[0] = record(fresh);
        results[1] = record(name);
        results[2] = record(linked);
    });
    if (!ran) GTEST_SKIP() << "/proc cannot be taken away here";
    EXPECT_EQ(results[0], 0);  // a new file
    EXPECT_EQ(results[1], 0);  // an existing one
    EXPECT_EQ(results[2], 0);  // one through a link
    const std::vector<uint8_t> after = ReadAll(name);
    ASSERT_GE(after.size(), 4u);
    EXPECT_EQ(std::string(after.begin(), after.begin() + 4), "RIFF");
    EXPECT_TRUE(fs::is_symlink(linked));
}

// Where /proc is missing, the recording reaches a file that is there by its name, so whatever
// stands under the name by then is opened: the open must not wait (a FIFO or a device node put
// there, whose open can block, must not hold the recording up), and the descriptor kept, once
// known to be the file, waits as usual. The opens are seen as the kernel gets them.
TEST_F(SaveTarget, WithoutProcARecordingOpensByNameWithoutWaiting) {
    const std::string name = m_dir / "rec.avi";
    WriteAll(name, std::vector<uint8_t>(100, 0x66));
    OpenWatch watch;
    std::promise<bool> watching;
    int result = -1;
    bool watched = false;
    int watchError = 0;
    bool ran = false;
    std::thread recorder([&] {
        ran = RunWithoutProc([&] {
            // Everything this thread opens from here on waits for the watcher.
            watched = watch.Watch();
            watchError = errno;
            watching.set_value(watched);
            if (watched) result = Record(name);
        });
        if (!ran) watching.set_value(false);
    });
    if (watching.get_future().get()) watch.Serve();
    recorder.join();
    watch.Stop();
    if (!ran) GTEST_SKIP() << "/proc cannot be taken away here";
    if (!watched) GTEST_SKIP() << "no seccomp listener here: " << std::strerror(watchError);
    ASSERT_EQ(result, 0);
    // The opens of the file for access by its name (not a look with O_PATH, not one that
    // only makes a new file).
    int byName = 0;
    for (const OpenWatch::Call& call : watch.Calls()) {
        if (fs::path(call.name).filename() != "rec.avi" || (call.flags & O_PATH) != 0 ||
            (call.flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL))
            continue;
        ++byName;
        EXPECT_NE(call.flags & O_NONBLOCK, 0)
            << call.name << " opened with flags 0" << std::oct << call.flags;
    }
    EXPECT_GT(byName, 0);
    const int flags = FlagsOfOpenFile(fs::canonical(name));
    ASSERT_NE(flags, -1) << "the recording holds no descriptor of " << name;
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_EQ(m_control.CameraStopRecord(), 0);
    const std::vector<uint8_t> after = ReadAll(name);
    ASSERT_GE(after.size(), 4u);
    EXPECT_EQ(std::string(after.begin(), after.begin() + 4), "RIFF");
}

}  // namespace QV_FILE_ID
}  // namespace
