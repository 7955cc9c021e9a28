// Where image files land when their name is not a plain new file: links are followed as the
// kernel follows them (also its protection of links in shared folders and its limit of 40), and
// only a regular file that may be written, or nothing, is replaced.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OpenWatch.h"
#include "SaveTargetSupport.h"

namespace {

using namespace savetest;

// Another user's link in a sticky world-writable folder is refused as opening it would refuse
// it (fs.protected_symlinks), whether its target exists or not; a link of the saver or of the
// folder's owner is followed.
TEST_F(SaveTarget, LinksInASharedFolderAsTheKernelFollowsThem) {
    LinkProtection protection('1');
    if (!protection.Set()) GTEST_SKIP() << protection.Why();
    const std::string shared = m_dir / "shared";
    const std::string victim = m_dir / "victim";
    const std::vector<uint8_t> before(5000, 0xEE);
    struct Row {
        const char* name;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    };
    const Row rows[] = {
        {"another user's link", 0, kOther, false},
        {"the saver's own link", 0, 0, true},
        {"the folder owner's link", kOther, kOther, true},
    };
    for (const Row& row : rows) {
        for (const bool targetThere : {true, false}) {
            for (const Format& format : kFormats) {
                SCOPED_TRACE(std::string(row.name) + (targetThere ? ", file" : ", no file") +
                             format.extension);
                fs::create_directory(shared);
                ASSERT_EQ(chown(shared.c_str(), row.folderOwner, row.folderOwner), 0);
                ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
                fs::create_directory(victim);
                const std::string target = victim + "/important" + format.extension;
                if (targetThere) {
                    WriteAll(target, before);
                    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
                }
                const std::string link = shared + "/shot" + format.extension;
                MakeLink("../victim/important" + std::string(format.extension), link,
                         row.linkOwner);

                EXPECT_EQ(Save(shared + "/shot", format), row.followed ? 0 : format.cannotCreate);
                EXPECT_TRUE(fs::is_symlink(link));
                EXPECT_EQ(NamesIn(shared),
                          std::vector<std::string>{"shot" + std::string(format.extension)});
                if (row.followed) {
                    const std::vector<uint8_t> after = ReadAll(target);
                    EXPECT_FALSE(after.empty());
                    EXPECT_NE(after, before);
                } else if (targetThere) {
                    EXPECT_EQ(ReadAll(target), before);
                } else {
                    EXPECT_TRUE(NamesIn(victim).empty());
                }
                EXPECT_EQ(NamesIn(victim).size(), row.followed || targetThere ? 1u : 0u);
                fs::remove_all(shared);
                fs::remove_all(victim);
            }
        }
    }
}

// A link that another user puts under the name between the look at the name and the walk along
// the links is judged as the kernel would judge it: the file it points at never appears.
TEST_F(SaveTarget, ALinkPutInBetweenIsStillRefused) {
    LinkProtection protection('1');
    if (!protection.Set()) GTEST_SKIP() << protection.Why();
    const std::string shared = m_dir / "shared";
    const std::string victim = m_dir / "victim";
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    fs::create_directory(victim);
    const std::string link = shared + "/shot.raw";
    const std::string staged = shared + "/staged";
    std::atomic<int> placed{0};
    std::vector<int> results;
    {
        // The other user's side: the link comes and goes, each time whole (made aside, renamed
        // in). Joined (the jthread's stop) before the protection is put back.
        std::jthread other([&](std::stop_token stop) {
            while (!stop.stop_requested()) {
                if (symlink("../victim/new.raw", staged.c_str()) != 0 ||
                    lchown(staged.c_str(), kOther, kOther) != 0 ||
                    rename(staged.c_str(), link.c_str()) != 0)
                    break;
                placed.fetch_add(1);
                unlink(link.c_str());
            }
        });
        // Not before the other side runs, however slowly it is scheduled.
        for (int waited = 0; placed.load() == 0 && waited < 60000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int round = 0; round < 3000 && !filetest::Exists(victim + "/new.raw"); ++round)
            results.push_back(Save(shared + "/shot", kFormats[2]));
    }
    EXPECT_GT(placed.load(), 0);
    EXPECT_TRUE(NamesIn(victim).empty());
    // Written to the shared name itself when no link was there; refused when one was at the
    // start (-1) or came under the name while the file was written (-13).
    for (const int result : results)
        EXPECT_TRUE(result == 0 || result == CAMERA_STATUS_FAILED ||
                    result == CAMERA_STATUS_IO_ERROR)
            << result;
    for (const std::string& name : NamesIn(shared)) EXPECT_NE(name[0], '.') << name;
}

// What is not a regular file is refused, named directly or through a link, by every format
// and by the recording; it stays as it was and nothing else is made.
TEST_F(SaveTarget, SpecialFilesAreNotReplaced) {
    const std::string store = m_dir / "store";
    struct Kind {
        const char* name;
        // Makes the thing at path; false when it cannot be made here (the row is skipped).
        std::function<bool(const std::string& path)> make;
        mode_t type;
    };
    std::vector<int> sockets;
    const Kind kinds[] = {
        {"FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0666) == 0; }, S_IFIFO},
        {"device node",
         [](const std::string& p) {
             return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // as /dev/null
         },
         S_IFCHR},
        {"socket",
         [&](const std::string& p) {
             const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             if (s < 0 || p.size() >= sizeof addr.sun_path) return false;
             p.copy(addr.sun_path, p.size());
             sockets.push_back(s);
             return bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
         },
         S_IFSOCK},
        {"folder", [](const std::string& p) { return mkdir(p.c_str(), 0777) == 0; }, S_IFDIR},
    };
    for (const Kind& kind : kinds) {
        const std::string probe = m_dir / "probe";
        if (!kind.make(probe)) {
            if (kind.type == S_IFCHR && errno == EPERM) {
                std::cout << "[ SKIPPED ] device nodes cannot be made here\n";
                continue;
            }
            FAIL() << "cannot make a " << kind.name << ": " << std::strerror(errno);
        }
        fs::remove(probe);
        for (const bool throughLink : {false, true}) {
            Format avi{0, ".avi", CAMERA_STATUS_FILE_OPEN_FAILED};
            std::vector<Format> formats(std::begin(kFormats), std::end(kFormats));
            formats.push_back(avi);
            for (const Format& format : formats) {
                SCOPED_TRACE(std::string(kind.name) + (throughLink ? " through a link" : "") +
                             format.extension);
                fs::create_directory(store);
                const std::string name = m_dir / ("shot" + std::string(format.extension));
                const std::string thing = throughLink ? store + "/thing" + format.extension : name;
                ASSERT_TRUE(kind.make(thing)) << thing << ": " << std::strerror(errno);
                if (throughLink)
                    fs::create_symlink("store/thing" + std::string(format.extension), name);
                struct stat was {};
                ASSERT_EQ(lstat(thing.c_str(), &was), 0);
                // A reader on the FIFO keeps whatever is written into it.
                const int reader = kind.type == S_IFIFO
                                       ? open(thing.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                                       : -1;
                const std::vector<std::string> namesBefore = m_dir.Names();

                if (format.type == 0)
                    EXPECT_EQ(Record(name), format.cannotCreate);
                else
                    EXPECT_EQ(Save(m_dir / "shot", format), format.cannotCreate);

                struct stat is {};
                ASSERT_EQ(lstat(thing.c_str(), &is), 0);
                EXPECT_EQ(is.st_mode & S_IFMT, kind.type);
                EXPECT_EQ(is.st_ino, was.st_ino);
                EXPECT_EQ(m_dir.Names(), namesBefore);
                if (throughLink) {
                    EXPECT_TRUE(fs::is_symlink(name));
                    EXPECT_EQ(NamesIn(store).size(), 1u);
                }
                if (reader >= 0) {
                    char byte = 0;
                    EXPECT_LE(read(reader, &byte, 1), 0);
                    close(reader);
                }
                fs::remove_all(store);
                fs::remove_all(name);
            }
        }
    }
    for (int s : sockets) close(s);
}

// The kernel follows a chain of 40 links and calls 41 a loop; so do the saves and the
// recording, to a file that is there and to one that is not.
TEST_F(SaveTarget, ChainsUpToTheKernelsLimit) {
    const std::string store = m_dir / "store";
    for (const int links : {1, 40, 41}) {
        for (const bool targetThere : {true, false}) {
            for (const Format& format :
                 {kFormats[1], kFormats[2], Format{0, ".avi", CAMERA_STATUS_FILE_OPEN_FAILED}}) {
                SCOPED_TRACE(std::to_string(links) + " links" + (targetThere ? "" : ", no file") +
                             format.extension);
                fs::create_directory(store);
                const std::string ext = format.extension;
                const std::string target = store + "/target" + ext;
                if (targetThere) WriteAll(target, std::vector<uint8_t>(3000, 0x5A));
                // shot -> store/l1 -> store/l2 -> ... -> store/target
                const std::string name = m_dir / ("shot" + ext);
                for (int i = 1; i < links; ++i)
                    fs::create_symlink(
                        i + 1 < links ? "l" + std::to_string(i + 1) + ext : "target" + ext,
                        store + "/l" + std::to_string(i) + ext);
                fs::create_symlink(links > 1 ? "store/l1" + ext : "store/target" + ext, name);
                const bool followed = links <= 40;

                const int result = format.type == 0 ? Record(name) : Save(m_dir / "shot", format);
                if (format.type == 0 && result == 0) m_control.CameraStopRecord();
                EXPECT_EQ(result, followed ? 0 : format.cannotCreate);
                EXPECT_TRUE(fs::is_symlink(name));
                EXPECT_EQ(filetest::Exists(target), followed || targetThere);
                if (followed) {
                    EXPECT_NE(ReadAll(target), std::vector<uint8_t>(3000, 0x5A));
                } else if (targetThere) {
                    EXPECT_EQ(ReadAll(target), std::vector<uint8_t>(3000, 0x5A));
                }
                EXPECT_EQ(NamesIn(store).size(),
                          static_cast<size_t>(links - 1) + (followed || targetThere ? 1 : 0));
                fs::remove_all(store);
                fs::remove(name);
            }
        }
    }
}

// A file this user may not write is refused as opening it for writing would refuse it, named
// directly or through a link, and keeps its bytes; one it may write is replaced.
TEST_F(SaveTarget, AFileThatMayNotBeWrittenIsKept) {
    const std::string folder = m_dir / "mine";
    ASSERT_EQ(chmod(m_dir.Path().c_str(), 0755), 0);
    const std::vector<uint8_t> before(2000, 0x33);
    struct Row {
        const char* name;
        mode_t mode;
        bool throughLink;
        bool replaced;
    };
    const Row rows[] = {
        {"read-only", 0444, false, false},
        {"read-only through a link", 0444, true, false},
        {"writable", 0644, false, true},
        {"writable through a link", 0644, true, true},
    };
    for (const Row& row : rows) {
        for (const Format& format : kFormats) {
            SCOPED_TRACE(std::string(row.name) + format.extension);
            fs::create_directory(folder);
            ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
            const std::string ext = format.extension;
            const std::string file = folder + (row.throughLink ? "/real" : "/shot") + ext;
            WriteAll(file, before);
            ASSERT_EQ(chown(file.c_str(), kOther, kOtherGroup), 0);
            ASSERT_EQ(chmod(file.c_str(), row.mode), 0);
            if (row.throughLink) fs::create_symlink("real" + ext, folder + "/shot" + ext);
            int result = 0;
            {
                FileUser other(kOther, kOtherGroup);
                ASSERT_TRUE(other.Set());
                result = Save(folder + "/shot", format);
            }
            EXPECT_EQ(result, row.replaced ? 0 : format.cannotCreate);
            EXPECT_EQ(ReadAll(file) == before, !row.replaced);
            EXPECT_EQ(NamesIn(folder).size(), row.throughLink ? 2u : 1u);
            fs::remove_all(folder);
        }
    }
}

// A file is renamed only over a regular file or nothing: a FIFO that takes the name's place
// while the file is written, up to the rename itself, stays (the file is refused instead).
TEST_F(SaveTarget, AFifoSwappedInBeforeTheRenameIsNotReplaced) {
    const std::string name = m_dir / "shot.raw";
    const std::string other = m_dir / "other";
    WriteAll(name, std::vector<uint8_t>(100, 0x22));
    ASSERT_EQ(mkfifo(other.c_str(), 0666), 0);
    // Held by descriptor: a FIFO that was replaced has no name left.
    const int fifo = open(other.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    const auto fifoNames = [fifo] {
        struct stat st {};
        return fstat(fifo, &st) == 0 ? st.st_nlink : 0;
    };
    std::vector<int> results;
    int swaps = 0;
    {
        // The name is the regular file and the FIFO in turn.
        NameSwapper swapper(name, other);
        for (int round = 0; round < 20000 && fifoNames() == 1; ++round)
            results.push_back(Save(m_dir / "shot", kFormats[2]));
        swaps = swapper.Swaps();
    }
    EXPECT_GT(swaps, 0);
    EXPECT_EQ(fifoNames(), 1u) << "the FIFO was replaced after " << results.size() << " saves";
    close(fifo);
    for (const int result : results)
        EXPECT_TRUE(result == 0 || result == CAMERA_STATUS_FAILED ||
                    result == CAMERA_STATUS_IO_ERROR)
            << result;
    for (const std::string& name : m_dir.Names()) {
        struct stat st {};
        lstat((m_dir / name).c_str(), &st);
        EXPECT_NE(name[0], '.') << name << " mode " << std::oct << st.st_mode << std::dec
                                << " size " << st.st_size;
    }
}

// The same on a file system without the atomic rename forms (the saver's renameat2 knows no
// flags), in every format. A FIFO that takes the name's place just before the save's file is put
// there, where nothing was or over a regular file, stays, and the file is refused instead: the
// put where nothing is is a link, which fails where anything is. A regular file there is
// replaced by a plain rename, as no other call replaces it in one step on such a file system:
// a FIFO that comes just before that rename is replaced with it, the one case the promise is
// weaker there. The save's file then stands whole under the name, and nothing else is left.
TEST_F(SaveTarget, AFifoSwappedInWithoutTheAtomicRenames) {
    struct Row {
        const char* name;
        bool fileThere;      // a regular file holds the name when the save starts
        bool atPlainRename;  // the FIFO comes at the plain rename rather than the first put there
    };
    const Row rows[] = {
        {"where nothing was", false, false},
        {"over a regular file", true, false},
        {"over a regular file, at the plain rename that replaces it", true, true},
    };
    for (const Row& row : rows) {
        for (const Format& format : kFormats) {
            SCOPED_TRACE(std::string(row.name) + format.extension);
            const std::string ext = format.extension;
            const std::string leaf = "shot" + ext;
            const std::string name = m_dir / leaf;
            const std::string staged = m_dir / "staged";
            const std::string alone = m_dir / ("alone" + ext);
            ASSERT_EQ(Save(m_dir / "alone", format), 0);
            const std::vector<uint8_t> saved = ReadAll(alone);
            fs::remove(alone);
            if (row.fileThere) WriteAll(name, std::vector<uint8_t>(100, 0x22));
            OpenWatch watch;
            std::promise<bool> watching;
            int why = 0, result = 0;
            std::thread saver([&] {
                const bool watched = watch.Watch(true, true);
                why = errno;
                watching.set_value(watched);
                if (watched) result = Save(m_dir / "shot", format);
            });
            // Run by the watcher while the saver waits in a rename or link onto the name.
            int swapped = 0;
            struct stat fifo {};
            watch.BeforeEachOpen([&](const OpenWatch::Call& call) {
                if (!call.Puts() || fs::path(call.name).filename() != leaf || swapped > 0) return;
                const bool link = call.nr == __NR_linkat || call.nr == __NR_link;
                if (row.atPlainRename && link) return;
                ++swapped;
                EXPECT_EQ(mkfifo(staged.c_str(), 0666), 0);
                EXPECT_EQ(lstat(staged.c_str(), &fifo), 0);
                EXPECT_EQ(rename(staged.c_str(), name.c_str()), 0);
            });
            const bool watched = watching.get_future().get();
            if (watched) watch.Serve();
            saver.join();
            watch.Stop();
            if (!watched) GTEST_SKIP() << "no seccomp listener here: " << std::strerror(why);
            EXPECT_EQ(swapped, 1);
            struct stat there {};
            EXPECT_EQ(lstat(name.c_str(), &there), 0);
            if (row.atPlainRename) {
                EXPECT_EQ(result, 0);
                EXPECT_TRUE(S_ISREG(there.st_mode) && ReadAll(name) == saved)
                    << "the save's file is not whole under the name";
            } else {
                EXPECT_EQ(result, CAMERA_STATUS_IO_ERROR);
                EXPECT_TRUE(S_ISFIFO(there.st_mode) && there.st_ino == fifo.st_ino)
                    << "the FIFO was replaced";
            }
            EXPECT_EQ(m_dir.Names(), std::vector<std::string>{leaf});
            fs::remove(name);
        }
    }
}

// A file system with neither the atomic rename forms nor hard links (as some FUSE file systems
// are) still takes every save, where nothing was and over a regular file, in every format: the
// save's file stands whole under the name, and nothing else is left.
TEST_F(SaveTarget, SavesWithoutTheAtomicRenamesOrLinksAreMade) {
    for (const bool fileThere : {false, true}) {
        for (const Format& format : kFormats) {
            SCOPED_TRACE(std::string(fileThere ? "over a regular file" : "where nothing was") +
                         format.extension);
            const std::string leaf = std::string("shot") + format.extension;
            const std::string name = m_dir / leaf;
            const std::string alone = m_dir / (std::string("alone") + format.extension);
            ASSERT_EQ(Save(m_dir / "alone", format), 0);
            const std::vector<uint8_t> saved = ReadAll(alone);
            fs::remove(alone);
            if (fileThere) WriteAll(name, std::vector<uint8_t>(100, 0x22));
            OpenWatch watch;
            std::promise<bool> watching;
            int why = 0, result = 0;
            std::thread saver([&] {
                const bool watched = watch.Watch(true, false, true);
                why = errno;
                watching.set_value(watched);
                if (watched) result = Save(m_dir / "shot", format);
            });
            const bool watched = watching.get_future().get();
            if (watched) watch.Serve();
            saver.join();
            watch.Stop();
            if (!watched) GTEST_SKIP() << "no seccomp filter here: " << std::strerror(why);
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(ReadAll(name) == saved) << "the save's file is not whole under the name";
            EXPECT_EQ(m_dir.Names(), std::vector<std::string>{leaf});
            fs::remove(name);
        }
    }
}

// Cameras saving under one name at the same time all succeed, in every format, on the name
// itself and through a link to it: a file another save renamed onto the place the link leads to
// is not a link that changed. The name, once there, always holds a whole file of one of the
// saves (a reader never finds it missing, empty or any other bytes).
TEST_F(SaveTarget, SaversOfOneNameAllSucceed) {
    struct Row {
        const char* name;
        int savers;
        bool throughLink;
        int rounds;
    };
    const Row rows[] = {
        {"two savers", 2, false, 300},
        {"eight savers through a link", 8, true, 200},
    };
    for (const Row& row : rows) {
        std::vector<TestFrame> frames;
        std::vector<std::unique_ptr<CameraControl>> cameras;
        for (int s = 0; s < row.savers; ++s) {
            frames.push_back(MakeFrame(64, 32, CAMERA_MEDIA_TYPE_MONO8, s + 1));
            cameras.push_back(std::make_unique<CameraControl>(nullptr));
        }
        for (const Format& format : kFormats) {
            SCOPED_TRACE(std::string(row.name) + format.extension);
            // Each saver's file as it saves it alone.
            std::vector<std::vector<uint8_t>> whole;
            for (int s = 0; s < row.savers; ++s) {
                const std::string alone = m_dir / ("alone" + std::to_string(s));
                ASSERT_EQ(cameras[s]->CameraSaveImage(alone.c_str(), frames[s].bytes.data(),
                                                      &frames[s].head, format.type, 90),
                          0);
                whole.push_back(ReadAll(alone + format.extension));
                fs::remove(alone + format.extension);
            }
            const std::string store = m_dir / "store";
            fs::create_directory(store);
            const std::string base = m_dir / "same";
            const std::string name = base + format.extension;
            const std::string file = row.throughLink ? store + "/same" + format.extension : name;
            if (row.throughLink)
                fs::create_symlink("store/same" + std::string(format.extension), name);
            std::vector<std::vector<int>> failures(row.savers);
            std::atomic<bool> stop{false};
            std::atomic<int> broken{0};
            {
                // Reads the name while they save: once there, never gone and always whole.
                std::jthread reader([&] {
                    bool there = false;
                    while (!stop.load()) {
                        const std::vector<uint8_t> bytes = ReadAll(name);
                        const bool found = !bytes.empty();
                        if ((there && !found) ||
                            (found && std::find(whole.begin(), whole.end(), bytes) == whole.end()))
                            broken.fetch_add(1);
                        there = there || found;
                    }
                });
                std::vector<std::jthread> threads;
                for (int s = 0; s < row.savers; ++s)
                    threads.emplace_back([&, s] {
                        for (int round = 0; round < row.rounds; ++round) {
                            const int result =
                                cameras[s]->CameraSaveImage(base.c_str(), frames[s].bytes.data(),
                                                            &frames[s].head, format.type, 90);
                            if (result != 0) failures[s].push_back(result);
                        }
                    });
                threads.clear();  // joins the savers
                stop = true;
            }
            for (int s = 0; s < row.savers; ++s)
                EXPECT_TRUE(failures[s].empty())
                    << "saver " << s << ": " << failures[s].size() << " of " << row.rounds
                    << " saves failed, the first with "
                    << (failures[s].empty() ? 0 : failures[s].front());
            EXPECT_EQ(broken.load(), 0);
            EXPECT_NE(std::find(whole.begin(), whole.end(), ReadAll(file)), whole.end());
            EXPECT_EQ(fs::is_symlink(name), row.throughLink);
            for (const std::string& left : m_dir.Names()) EXPECT_NE(left[0], '.') << left;
            for (const std::string& left : NamesIn(store)) EXPECT_NE(left[0], '.') << left;
            fs::remove(name);
            fs::remove_all(store);
        }
    }
}

// The same, step by step: another save renames its file onto the place a link leads to while the
// saver walks along the link, every time, so that the walk never ends at the file the kernel's
// look just before it reached. The save, in every format, and the recording still go ahead, and
// the place holds their file.
TEST_F(SaveTarget, AFileRenamedOntoALinksTargetDuringEveryWalkIsNoChangedLink) {
    std::vector<Format> formats(std::begin(kFormats), std::end(kFormats));
    formats.push_back({0, ".avi", CAMERA_STATUS_FILE_OPEN_FAILED});
    const std::string store = m_dir / "store";
    for (const Format& format : formats) {
        SCOPED_TRACE(format.extension);
        const std::string ext = format.extension;
        const std::string leaf = "same" + ext;
        fs::create_directory(store);
        const std::string file = store + "/" + leaf;
        WriteAll(file, std::vector<uint8_t>(100, 0x21));
        const std::string name = m_dir / ("shot" + ext);
        fs::create_symlink("store/" + leaf, name);
        OpenWatch watch;
        std::promise<bool> watching;
        int why = 0, result = 1;
        std::thread saver([&] {
            const bool watched = watch.Watch();
            why = errno;
            watching.set_value(watched);
            if (!watched) return;
            result = format.type == 0 ? Record(name) : Save(m_dir / "shot", format);
            if (format.type == 0 && result == 0) m_control.CameraStopRecord();
        });
        // Run by the watcher while the saver waits in the walk's look at the last name: another
        // save's whole file comes there, as its rename would bring it.
        int renamed = 0;
        watch.BeforeEachOpen([&](const OpenWatch::Call& call) {
            if (call.name != leaf || (call.flags & O_NOFOLLOW) == 0) return;
            const std::string other = store + "/other";
            WriteAll(other, std::vector<uint8_t>(100, static_cast<uint8_t>(0x30 + renamed)));
            EXPECT_EQ(rename(other.c_str(), file.c_str()), 0);
            ++renamed;
        });
        const bool watched = watching.get_future().get();
        if (watched) watch.Serve();
        saver.join();
        watch.Stop();
        if (!watched) GTEST_SKIP() << "no seccomp listener here: " << std::strerror(why);
        EXPECT_EQ(result, 0);
        EXPECT_GE(renamed, 2);  // the walks never found what the look before them had
        const std::vector<uint8_t> after = ReadAll(file);
        if (format.type == 0) {
            ASSERT_GE(after.size(), 4u);
            EXPECT_EQ(std::string(after.begin(), after.begin() + 4), "RIFF");
        } else {
            // The file as the frame saves alone.
            ASSERT_EQ(Save(m_dir / "alone", format), 0);
            EXPECT_TRUE(after == ReadAll(m_dir / ("alone" + ext))) << "not the save's file";
            fs::remove(m_dir / ("alone" + ext));
        }
        EXPECT_TRUE(fs::is_symlink(name));
        for (const std::string& left : NamesIn(store)) EXPECT_NE(left[0], '.') << left;
        fs::remove(name);
        fs::remove_all(store);
    }
}

// Through a link to a name where nothing is yet, the file made there stands once the kernel's
// look at the name reaches that place: another save renames its whole file onto the place before
// every such look, so that the look never reaches the file made. The save, in every format,
// and the recording still go ahead, and the place holds a whole file of one of the saves.
TEST_F(SaveTarget, AFileRenamedOntoANewFilesPlaceDuringEveryLookIsNoOtherPlace) {
    std::vector<Format> formats(std::begin(kFormats), std::end(kFormats));
    formats.push_back({0, ".avi", CAMERA_STATUS_FILE_OPEN_FAILED});
    const std::string store = m_dir / "store";
    for (const Format& format : formats) {
        SCOPED_TRACE(format.extension);
        const std::string ext = format.extension;
        fs::create_directory(store);
        const std::string file = store + "/same" + ext;
        const std::string name = m_dir / ("shot" + ext);
        fs::create_symlink("store/same" + ext, name);
        OpenWatch watch;
        std::promise<bool> watching;
        int why = 0, result = 1;
        std::thread saver([&] {
            const bool watched = watch.Watch();
            why = errno;
            watching.set_value(watched);
            if (!watched) return;
            result = format.type == 0 ? Record(name) : Save(m_dir / "shot", format);
            if (format.type == 0 && result == 0) m_control.CameraStopRecord();
        });
        // Run by the watcher while the saver waits in a look of the kernel at the name, once
        // there is a file at the place.
        int renamed = 0;
        watch.BeforeEachOpen([&](const OpenWatch::Call& call) {
            if (fs::path(call.name).filename() != "shot" + ext ||
                (call.flags & (O_NOFOLLOW | O_CREAT)) != 0 || !filetest::Exists(file))
                return;
            const std::string other = store + "/other";
            WriteAll(other, std::vector<uint8_t>(100, static_cast<uint8_t>(0x30 + renamed)));
            EXPECT_EQ(rename(other.c_str(), file.c_str()), 0);
            ++renamed;
        });
        const bool watched = watching.get_future().get();
        if (watched) watch.Serve();
        saver.join();
        watch.Stop();
        if (!watched) GTEST_SKIP() << "no seccomp listener here: " << std::strerror(why);
        EXPECT_EQ(result, 0);
        EXPECT_GE(renamed, 1);  // the look came once the file was made, and never reached it
        const std::vector<uint8_t> after = ReadAll(file);
        ASSERT_EQ(after.size(), 100u);
        EXPECT_EQ(after, std::vector<uint8_t>(100, static_cast<uint8_t>(0x30 + renamed - 1)));
        EXPECT_TRUE(fs::is_symlink(name));
        EXPECT_EQ(NamesIn(store), std::vector<std::string>{"same" + ext});
        fs::remove(name);
        fs::remove_all(store);
    }
}

// A link whose text names another file than the one the kernel reaches through it (a link of
// /proc to a file since deleted, whose text is the old name and " (deleted)"): the file the
// text names is never written, also when the links hold still between the looks, in every
// format and by the recording.
TEST_F(SaveTarget, AFileTheKernelDoesNotReachThroughTheLinkIsKept) {
    const std::string store = m_dir / "store";
    const std::vector<uint8_t> before(2000, 0x4D);
    std::vector<Format> formats(std::begin(kFormats), std::end(kFormats));
    formats.push_back({0, ".avi", CAMERA_STATUS_FILE_OPEN_FAILED});
    for (const Format& format : formats) {
        SCOPED_TRACE(format.extension);
        fs::create_directory(store);
        const std::string ext = format.extension;
        const std::string gone = store + "/gone" + ext;
        WriteAll(gone, std::vector<uint8_t>(100, 0x11));
        const int held = open(gone.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(unlink(gone.c_str()), 0);
        // What the text of the link of /proc names now: a file the kernel never reaches.
        const std::string named = gone + " (deleted)";
        WriteAll(named, before);
        const std::string name = m_dir / ("shot" + ext);
        fs::create_symlink("/proc/self/fd/" + std::to_string(held), name);
        std::error_code ec;
        if (fs::read_symlink("/proc/self/fd/" + std::to_string(held), ec) != fs::path(named)) {
            close(held);
            GTEST_SKIP() << "no /proc here, or it names deleted files otherwise";
        }

        const int result = format.type == 0 ? Record(name) : Save(m_dir / "shot", format);
        if (format.type == 0 && result == 0) m_control.CameraStopRecord();
        EXPECT_TRUE(ReadAll(named) == before) << "the file the link's text names was written";
        EXPECT_EQ(NamesIn(store), std::vector<std::string>{"gone" + ext + " (deleted)"});
        EXPECT_TRUE(fs::is_symlink(name));
        close(held);
        fs::remove_all(store);
        fs::remove(name);
    }
}

// A folder mounted with nosymfollow: the kernel follows no link in it, and neither do the saves,
// also when another user there changes what the name holds (each change atomic) so that the
// kernel's looks and the walks along the links find different things: the file a link there
// points at outside is never written. The saver's opens are held as the kernel gets them while
// the name is made to hold what each is to find, in turn from the row's list: every look a
// regular file and every walk the link; or the looks in turn another file and the very file a
// link leads to, while the walks in turn follow that link and the one leading out.
TEST_F(SaveTarget, ALinkTheKernelWouldNotFollowIsNotFollowedBetweenLooks) {
    struct Row {
        const char* name;
        std::vector<std::string> looks;  // what the kernel's looks find under the name, in turn
        std::vector<std::string> walks;  // what the walks find there, in turn
    };
    const Row rows[] = {
        {"a file for the looks, the link for the walks", {"file"}, {"out"}},
        {"the looks reach the file one link leads to, the walks go by another in between",
         {"file", "near.raw"},
         {"to near", "out"}},
    };
    const std::string shared = m_dir / "shared";
    const std::string victim = m_dir / "victim";
    fs::create_directory(shared);
    fs::create_directory(victim);
    const std::string target = victim + "/important.raw";
    const std::vector<uint8_t> before(3000, 0x3C);
    WriteAll(target, before);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OpenWatch watch;
        std::promise<bool> watching;
        int folder = -1;  // the mounted folder, reached from any mount namespace
        bool mounted = false, watched = false;
        int why = 0;
        int refusedAlone = 0, result = 0;
        std::string there;  // what the name holds: a hard link of this entry
        const auto put = [&](const std::string& entry) {
            if (entry == there) return;
            EXPECT_EQ(linkat(folder, entry.c_str(), folder, "staged", 0), 0) << entry;
            EXPECT_EQ(renameat(folder, "staged", folder, "shot.raw"), 0) << entry;
            there = entry;
        };
        std::thread saver([&] {
            if (!MountWithoutLinks(shared)) {
                why = errno;
                watching.set_value(false);
                return;
            }
            mounted = true;
            folder = open(shared.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            WriteAll(shared + "/file", std::vector<uint8_t>(100, 0x22));
            WriteAll(shared + "/near.raw", std::vector<uint8_t>(100, 0x33));
            fs::create_symlink("../victim/important.raw", shared + "/out");
            fs::create_symlink("near.raw", shared + "/to near");
            // The link alone under the name is refused, as the kernel refuses it.
            put("out");
            refusedAlone = Save(shared + "/shot", kFormats[2]);
            put("file");
            watched = watch.Watch();
            why = errno;
            watching.set_value(watched);
            if (watched) result = Save(shared + "/shot", kFormats[2]);
        });
        // Run by the watcher while the saver waits in an open of the name: a look of the kernel
        // follows links, a walk looks at the name alone.
        size_t looks = 0, walks = 0;
        watch.BeforeEachOpen([&](const OpenWatch::Call& call) {
            if (fs::path(call.name).filename() != "shot.raw" || (call.flags & O_CREAT) != 0) return;
            if ((call.flags & O_NOFOLLOW) != 0)
                put(row.walks[walks++ % row.walks.size()]);
            else
                put(row.looks[looks++ % row.looks.size()]);
        });
        if (watching.get_future().get()) watch.Serve();
        saver.join();
        watch.Stop();
        if (folder >= 0) close(folder);
        if (!mounted) GTEST_SKIP() << "no nosymfollow mount here: " << std::strerror(why);
        if (!watched) GTEST_SKIP() << "no seccomp listener here: " << std::strerror(why);
        EXPECT_EQ(refusedAlone, CAMERA_STATUS_FAILED);
        EXPECT_GE(looks, row.looks.size());
        EXPECT_GE(walks, row.walks.size());
        EXPECT_EQ(result, CAMERA_STATUS_FAILED);
        EXPECT_TRUE(ReadAll(target) == before) << "written through the link";
        EXPECT_EQ(NamesIn(victim), std::vector<std::string>{"important.raw"});
    }
}

// The same folder, with a link there that leads out to a name where nothing is yet. The name
// holds nothing whenever the kernel looks at it and the link whenever the links are walked, so
// that the kernel's looks find nothing where the walks end at nothing elsewhere: that says
// nothing about where the name leads. No file is made outside, in any format or by the
// recording, and none is left behind; the looks find nothing also once a file would be made,
// or, in the second row, another file there in turn. A file that comes to the place the link
// leads to while the save is made there is kept as it is, also on a file system without the
// atomic rename forms, there also when it comes just before the save's file is put there (by a
// link, which such a file system has).
TEST_F(SaveTarget, ALinkTheKernelWouldNotFollowMakesNoNewFileWhereTheLooksFindNothing) {
    struct Row {
        const char* name;
        std::vector<std::string> looks;  // what the kernel's looks find, in turn ("" nothing)
        bool fileComes;      // a file comes where the link leads whenever the saver makes a file
        bool plainRenames;   // the saver's renameat2 knows no flags
        bool atPut = false;  // it comes rather when a rename or link onto that place is about
                             // to go on
    };
    const Row rows[] = {
        {"nothing for every look", {""}, false, false},
        {"nothing and another file in turn", {"", "file"}, false, false},
        {"a file comes where the link leads", {""}, true, false},
        {"a file comes where the link leads, without the atomic renames", {""}, true, true},
        {"a file comes where the link leads as the save puts its file there, without the atomic "
         "renames",
         {""},
         true,
         true,
         true},
    };
    const std::vector<uint8_t> before(3000, 0x3C);
    const std::string shared = m_dir / "shared";
    const std::string victim = m_dir / "victim";
    fs::create_directory(shared);
    for (const Row& row : rows) {
        for (const Format& format : FormatsAndRecording()) {
            SCOPED_TRACE(std::string(row.name) + format.extension);
            fs::create_directory(victim);
            const std::string ext = format.extension;
            const std::string leaf = "shot" + ext;
            const std::string outside = victim + "/new" + ext;
            const auto saveOrRecord = [&] {
                return SaveOrRecord(m_control, shared + "/shot", format);
            };
            OpenWatch watch;
            std::promise<bool> watching;
            int folder = -1;  // the mounted folder, reached from any mount namespace
            bool mounted = false, watched = false;
            int why = 0, refusedAlone = 0, result = 0;
            std::vector<std::string> left;  // what the mounted folder holds after the save
            NameHolder name(folder, leaf);
            const auto put = [&](const std::string& entry) { name.Put(entry); };
            std::thread saver([&] {
                if (!MountWithoutLinks(shared)) {
                    why = errno;
                    watching.set_value(false);
                    return;
                }
                mounted = true;
                folder = open(shared.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                WriteAll(shared + "/file", std::vector<uint8_t>(100, 0x22));
                fs::create_symlink("../victim/new" + ext, shared + "/out");
                // The link alone under the name is refused, as the kernel refuses it.
                put("out");
                refusedAlone = saveOrRecord();
                put("");
                watched = watch.Watch(row.plainRenames, row.atPut);
                why = errno;
                watching.set_value(watched);
                if (!watched) return;
                result = saveOrRecord();
                left = NamesIn(shared);
            });
            // Run by the watcher while the saver waits in an open of the name: a look of the
            // kernel follows links, a walk looks at the name alone.
            size_t looks = 0, walks = 0;
            size_t puts = 0;
            watch.BeforeEachOpen([&](const OpenWatch::Call& call) {
                if (call.Puts()) {
                    if (call.name != "new" + ext) return;
                    ++puts;
                    if (!filetest::Exists(outside)) WriteAll(outside, before);
                    return;
                }
                if ((call.flags & O_CREAT) != 0) {
                    if (row.fileComes && !row.atPut && !filetest::Exists(outside))
                        WriteAll(outside, before);
                    return;
                }
                if (fs::path(call.name).filename() != leaf) return;
                if ((call.flags & O_NOFOLLOW) != 0) {
                    ++walks;
                    put("out");
                } else {
                    put(row.looks[looks++ % row.looks.size()]);
                }
            });
            if (watching.get_future().get()) watch.Serve();
            saver.join();
            watch.Stop();
            if (folder >= 0) close(folder);
            if (!mounted) GTEST_SKIP() << "no nosymfollow mount here: " << std::strerror(why);
            if (!watched) GTEST_SKIP() << "no seccomp listener here: " << std::strerror(why);
            EXPECT_EQ(refusedAlone, format.cannotCreate);
            EXPECT_GT(looks, 0u);
            EXPECT_GT(walks, 0u);
            EXPECT_EQ(result, format.cannotCreate);
            // The recording makes its file in place, with no rename or link onto it.
            if (row.atPut && format.type != 0) {
                EXPECT_GT(puts, 0u);
            }
            if (row.fileComes && (!row.atPut || puts > 0)) {
                EXPECT_EQ(NamesIn(victim), std::vector<std::string>{"new" + ext});
                EXPECT_TRUE(ReadAll(outside) == before) << "written through the link";
            } else {
                EXPECT_TRUE(NamesIn(victim).empty())
                    << "made through the link: " << NamesIn(victim)[0];
            }
            for (const std::string& name : left) EXPECT_NE(name[0], '.') << name;
            for (const std::string& name : m_dir.Names()) EXPECT_NE(name[0], '.') << name;
            fs::remove_all(victim);
        }
    }
}

// A save through a folder mounted nosymfollow at shared whose name "out" is a link to
// ../victim/<place>, the name holding nothing as it starts: save runs on a thread of its own
// (in a mount namespace of its own, where folder is opened), under a watch that runs before on
// the watcher ahead of each of its opens, renames and links.
struct MountedSave {
    bool mounted = false, watched = false;
    int why = 0, result = 0;
};
MountedSave SaveThroughMountedLink(const std::string& shared, const std::string& place, int& folder,
                                   NameHolder& name, bool plainRenames,
                                   std::function<void(const OpenWatch::Call&)> before,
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
        fs::create_symlink("../victim/" + place, shared + "/out");
        name.Put("");
        s.watched = watch.Watch(plainRenames, true);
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

// The same folder and link, the name holding nothing whenever the kernel looks at it. Once the
// save has put its file where the link leads and looks at the name, the owner of the folder
// outside deletes that file and makes a file of theirs under the name: on a file system that
// gives a freed inode number to the next file made (ext4 does), the owner's file may get the
// number the save's file had. The save, refused, removes its own file only: the owner's file
// stays as it was made, in every format and by the recording.
TEST_F(SaveTarget, AFileMadeWhereARefusedSavesFileWasDeletedIsNotTheSaves) {
    const std::vector<uint8_t> ownersBytes(3000, 0x5E);
    const std::string shared = m_dir / "shared";
    const std::string victim = m_dir / "victim";
    fs::create_directory(shared);
    for (const Format& format : FormatsAndRecording()) {
        SCOPED_TRACE(format.extension);
        fs::create_directory(victim);
        const std::string ext = format.extension;
        const std::string leaf = "shot" + ext;
        const std::string place = "new" + ext;
        const std::string outside = victim + "/" + place;
        int folder = -1;  // the mounted folder, reached from any mount namespace
        NameHolder name(folder, leaf);
        // Run by the watcher while the saver waits in an open or a rename.
        bool placed = false, ownerMade = false, sameNumber = false;
        struct stat owners {};
        const auto before = [&](const OpenWatch::Call& call) {
            if (call.Puts() || (call.flags & O_CREAT) != 0) {
                if (fs::path(call.name).filename() == place) placed = true;
                return;
            }
            if (fs::path(call.name).filename() != leaf) return;
            if ((call.flags & O_NOFOLLOW) != 0) {
                name.Put("out");
                return;
            }
            name.Put("");
            if (!placed || ownerMade) return;
            struct stat saves {};
            if (lstat(outside.c_str(), &saves) != 0) return;
            ownerMade = true;
            EXPECT_EQ(unlink(outside.c_str()), 0);
            WriteAll(outside, ownersBytes);
            EXPECT_EQ(lstat(outside.c_str(), &owners), 0);
            sameNumber = owners.st_ino == saves.st_ino;
        };
        const MountedSave s = SaveThroughMountedLink(
            shared, place, folder, name, false, before,
            [&] { return SaveOrRecord(m_control, shared + "/shot", format); });
        if (!s.mounted) GTEST_SKIP() << "no nosymfollow mount here: " << std::strerror(s.why);
        if (!s.watched) GTEST_SKIP() << "no seccomp listener here: " << std::strerror(s.why);
        EXPECT_TRUE(ownerMade) << "the save's file was never where the link leads";
        EXPECT_EQ(s.result, format.cannotCreate);
        EXPECT_EQ(NamesIn(victim), std::vector<std::string>{place});
        struct stat there {};
        EXPECT_EQ(lstat(outside.c_str(), &there), 0);
        EXPECT_TRUE(there.st_ino == owners.st_ino && ReadAll(outside) == ownersBytes)
            << "the owner's file is gone or changed (it had the number of the save's file: "
            << sameNumber << ")";
        fs::remove_all(victim);
    }
}

// The same folder and link, the name holding nothing whenever the kernel looks at it, so that
// the save is refused and takes its file off the place where the link leads. The owner of the
// folder outside saves there twice, each time by renaming a whole file over the name: once just
// as the save takes what is under the name to a name of its own (so it takes the owner's first
// file), and again just as the save puts that back. The owner's second file is their newest:
// it stands under the name when all is done, whole, in every format and by the recording, also
// on a file system without the atomic rename forms; their first stays whole under the save's
// own name.
TEST_F(SaveTarget, AnOwnersNewerFileStaysWhereARefusedSaveTookTheOlderOff) {
    const std::vector<uint8_t> older(3000, 0x61), newer(2000, 0x62);
    const std::string shared = m_dir / "shared";
    const std::string victim = m_dir / "victim";
    fs::create_directory(shared);
    for (const bool plainRenames : {false, true}) {
        for (const Format& format : FormatsAndRecording()) {
            SCOPED_TRACE(std::string(plainRenames ? "without the atomic renames " : "") +
                         format.extension);
            fs::create_directory(victim);
            const std::string ext = format.extension;
            const std::string leaf = "shot" + ext;
            const std::string place = "new" + ext;
            const std::string outside = victim + "/" + place;
            int folder = -1;  // the mounted folder, reached from any mount namespace
            NameHolder name(folder, leaf);
            // The owner's save: a whole file renamed over the name.
            const auto ownerSaves = [&](const std::vector<uint8_t>& bytes) {
                const std::string staged = m_dir / "owners";
                WriteAll(staged, bytes);
                EXPECT_EQ(rename(staged.c_str(), outside.c_str()), 0);
            };
            // Run by the watcher while the saver waits in an open, a rename or a link.
            std::string taken;  // the save's own name for what it took off the place
            bool newerPut = false;
            const auto before = [&](const OpenWatch::Call& call) {
                if (call.Puts()) {
                    if (taken.empty() && call.from == place && call.name != place) {
                        taken = call.name;
                        ownerSaves(older);
                    } else if (!taken.empty() && !newerPut && call.from == taken &&
                               call.name == place) {
                        newerPut = true;
                        ownerSaves(newer);
                    }
                    return;
                }
                if ((call.flags & O_CREAT) != 0 || fs::path(call.name).filename() != leaf) return;
                name.Put((call.flags & O_NOFOLLOW) != 0 ? "out" : "");
            };
            const MountedSave s = SaveThroughMountedLink(
                shared, place, folder, name, plainRenames, before,
                [&] { return SaveOrRecord(m_control, shared + "/shot", format); });
            if (!s.mounted) GTEST_SKIP() << "no nosymfollow mount here: " << std::strerror(s.why);
            if (!s.watched) GTEST_SKIP() << "no seccomp listener here: " << std::strerror(s.why);
            EXPECT_FALSE(taken.empty()) << "the save took nothing off the place";
            EXPECT_TRUE(newerPut) << "the save put nothing back";
            EXPECT_EQ(s.result, format.cannotCreate);
            const std::vector<uint8_t> there = ReadAll(outside);
            EXPECT_TRUE(there == newer)
                << "the owner's newest file is not under the name (it holds "
                << (there == older ? "their older file" : "something else") << "; the folder holds "
                << NamesIn(victim).size() << " entries)";
            // The older file, taken off by the save, is not the save's to destroy: it stays whole
            // under the save's own name beside it, and nothing else is there.
            const std::vector<std::string> names = NamesIn(victim);
            ASSERT_EQ(names.size(), 2u);
            EXPECT_EQ(names[0][0], '.');
            EXPECT_TRUE(ReadAll(victim + "/" + names[0]) == older) << "the older file is lost";
            fs::remove_all(victim);
        }
    }
}

}  // namespace
