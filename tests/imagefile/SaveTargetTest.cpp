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
namespace QV_FILE_ID {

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
// the links is judged as the kernel would judge it: the file it points at never appears. A save
// that the link came to meanwhile leaves, at most, two such links of the other user's (the one
// its exchange brought out, and one that came as it took its own file off) beside the name under
// its private names.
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
    size_t beside = 0;
    for (const std::string& name : NamesIn(shared)) {
        if (name[0] != '.') continue;
        ++beside;
        struct stat st {};
        std::error_code ec;
        EXPECT_TRUE(IsPrivateName(name) && lstat((shared + "/" + name).c_str(), &st) == 0 &&
                    S_ISLNK(st.st_mode) && st.st_uid == kOther &&
                    fs::read_symlink(shared + "/" + name, ec) == "../victim/new.raw")
            << name;
    }
    EXPECT_LE(beside, 2 * static_cast<size_t>(
                              std::count(results.begin(), results.end(), CAMERA_STATUS_IO_ERROR)));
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
// while the file is written, up to the rename itself, stays (the file is refused instead). A
// save whose exchange brought the FIFO out takes its own file off the name and puts the FIFO back
// where nothing is. The one entry it may leave is the FIFO, beside the name under a private name
// of the save, where a regular file came to the name and stayed meanwhile. The moment the name
// holds nothing ends the swapping (an exchange needs both names): it starts again, the FIFO back
// in turn, until 20000 saves have been made.
TEST_F(SaveTarget, AFifoSwappedInBeforeTheRenameIsNotReplaced) {
    const std::string name = m_dir / "shot.raw";
    const std::string other = m_dir / "other";
    WriteAll(name, std::vector<uint8_t>(100, 0x22));
    ASSERT_EQ(mkfifo(other.c_str(), 0666), 0);
    // Held by descriptor: a FIFO that was replaced has no name left.
    const int fifo = open(other.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    struct stat fifoFile {};
    ASSERT_EQ(fstat(fifo, &fifoFile), 0);
    const auto fifoNames = [fifo] {
        struct stat st {};
        return fstat(fifo, &st) == 0 ? st.st_nlink : 0;
    };
    const auto isFifo = [&](const std::string& entry) {
        struct stat st {};
        return lstat((m_dir / entry).c_str(), &st) == 0 && st.st_ino == fifoFile.st_ino;
    };
    const auto fifoBeside = [&] {
        for (const std::string& entry : m_dir.Names())
            if (entry[0] == '.' && isFifo(entry)) return entry;
        return std::string();
    };
    std::vector<int> results;
    int swaps = 0, runs = 0, kept = 0;
    while (results.size() < 20000 && fifoNames() == 1) {
        {
            // The name is the regular file and the FIFO in turn.
            NameSwapper swapper(name, other);
            ASSERT_GT(swapper.Swaps(), 0) << "the names do not swap in run " << runs;
            ++runs;
            // Under neither name (looked at one after the other while they swap), the FIFO may
            // be beside them.
            while (results.size() < 20000 && !swapper.Ended() && fifoNames() == 1 &&
                   (isFifo("shot.raw") || isFifo("other") || fifoBeside().empty()))
                results.push_back(Save(m_dir / "shot", kFormats[2]));
            swaps += swapper.Swaps();
        }
        for (const std::string& entry : m_dir.Names()) {
            struct stat st {};
            lstat((m_dir / entry).c_str(), &st);
            EXPECT_TRUE(entry[0] != '.' || (IsPrivateName(entry) && isFifo(entry)))
                << entry << " mode " << std::oct << st.st_mode << std::dec << " size "
                << st.st_size;
        }
        const std::string beside = fifoBeside();
        if (!beside.empty()) {
            ++kept;
            ASSERT_EQ(rename((m_dir / beside).c_str(), other.c_str()), 0);
        }
    }
    std::printf("%d runs of the swapping, %d with the FIFO kept beside\n", runs, kept);
    EXPECT_GT(swaps, 0);
    EXPECT_EQ(fifoNames(), 1u) << "the FIFO was replaced after " << results.size() << " saves";
    close(fifo);
    for (const int result : results)
        EXPECT_TRUE(result == 0 || result == CAMERA_STATUS_FAILED ||
                    result == CAMERA_STATUS_IO_ERROR)
            << result;
}

// A save over a regular file whose exchange brought out a FIFO (put under the name just
// before it) puts the FIFO back by renames that replace nothing, its own file taken off the name
// first. The owner of the name saves there twice meanwhile, each time renaming a whole file of
// theirs over it: version 1 just before the save's first rename after the exchange, version 2
// just before its second. In every format the owner's newest stays under the name or whole
// beside it, never replaced by the older one; neither version is deleted or changed, nor is the
// FIFO. The save is refused as something else took the name's place, none of its file is left,
// and what it leaves beside the name, under its private names, is the owner's and the FIFO.
TEST_F(SaveTarget, AnOwnersNewestFileIsNeverReplacedByAnOlderOneAsAFifoGoesBack) {
    const std::vector<uint8_t> version1(3000, 0x71), version2(2000, 0x72);
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.extension);
        const std::string ext = format.extension;
        const std::string leaf = "shot" + ext;
        const std::string name = m_dir / leaf;
        ASSERT_EQ(Save(m_dir / "alone", format), 0);
        const std::vector<uint8_t> saved = ReadAll(m_dir / ("alone" + ext));
        fs::remove(m_dir / ("alone" + ext));
        WriteAll(name, std::vector<uint8_t>(100, 0x22));
        const std::string staged = m_dir / "staged";
        // The owner's save, or the FIFO's arrival: made aside, renamed over the name.
        const auto putOver = [&](const std::vector<uint8_t>* bytes) {
            if (bytes != nullptr)
                WriteAll(staged, *bytes);
            else
                EXPECT_EQ(mkfifo(staged.c_str(), 0666), 0);
            EXPECT_EQ(rename(staged.c_str(), name.c_str()), 0);
        };
        // Run by the watcher while the saver waits in a rename or link.
        bool exchanged = false;
        int moves = 0;  // renames or links from or onto the name after the exchange
        struct stat fifo {};
        OpenWatch watch;
        watch.BeforeEachOpen([&](const OpenWatch::Call& call) {
            if (!call.Puts() || (call.name != leaf && call.from != leaf)) return;
            if (!exchanged) {
                if (call.nr != __NR_renameat2 || (call.flags & RENAME_EXCHANGE) == 0) return;
                exchanged = true;
                putOver(nullptr);
                EXPECT_EQ(lstat(name.c_str(), &fifo), 0);
            } else if (++moves <= 2) {
                putOver(moves == 1 ? &version1 : &version2);
            }
        });
        int why = 0, result = 0;
        if (!watch.Run(
                {.watchPuts = true}, [&] { result = Save(m_dir / "shot", format); }, &why))
            GTEST_SKIP() << "no seccomp listener here: " << std::strerror(why);
        EXPECT_TRUE(exchanged) << "the save made no exchange";
        EXPECT_GE(moves, 2) << "the save's moves after its exchange";
        EXPECT_EQ(result, CAMERA_STATUS_IO_ERROR);
        // Where each of the owner's versions and the FIFO is now.
        std::string at1, at2, atFifo;
        for (const std::string& entry : m_dir.Names()) {
            struct stat st {};
            ASSERT_EQ(lstat((m_dir / entry).c_str(), &st), 0);
            if (S_ISFIFO(st.st_mode) && st.st_ino == fifo.st_ino) {
                atFifo = entry;
                continue;
            }
            const std::vector<uint8_t> bytes = ReadAll(m_dir / entry);
            EXPECT_FALSE(bytes == saved) << entry << " holds the save's file";
            if (bytes == version1) at1 = entry;
            if (bytes == version2) at2 = entry;
            EXPECT_TRUE(entry == leaf ||
                        (IsPrivateName(entry) && (bytes == version1 || bytes == version2)))
                << entry << " is left";
        }
        EXPECT_FALSE(at2.empty()) << "the owner's newest file is gone or changed";
        EXPECT_FALSE(at1.empty()) << "the owner's older file is gone or changed";
        EXPECT_NE(at1, leaf) << "the owner's older file replaced their newest under the name";
        EXPECT_TRUE(atFifo == leaf || IsPrivateName(atFifo)) << "the FIFO is at " << atFifo;
        for (const std::string& entry : m_dir.Names()) fs::remove(m_dir / entry);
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

}  // namespace QV_FILE_ID
}  // namespace
