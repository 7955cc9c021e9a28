// Where image files land on file systems without the atomic rename forms (NFS, old kernels),
// without hard links (some FUSE file systems), or that keep a file they are asked to remove while
// it is open (the NFS client, FUSE's high-level library), each met by the saving thread alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "OpenWatch.h"
#include "SaveTargetSupport.h"

namespace {
namespace QV_FILE_ID {

using namespace savetest;

// Without the atomic rename forms (the saver's renameat2 knows no flags), in every format, a
// file is still renamed only over a regular file or nothing. A FIFO that takes the name's place
// just before the save's file is put there, where nothing was or over a regular file, stays,
// and the file is refused instead: the put where nothing is is a link, which fails where
// anything is. A regular file there is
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
            int why = 0, result = 0;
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
            if (!watch.Run(
                    {.plainRenames = true, .watchPuts = true},
                    [&] { result = Save(m_dir / "shot", format); }, &why))
                GTEST_SKIP() << "no seccomp listener here: " << std::strerror(why);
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
            int why = 0, result = 0;
            if (!watch.Run(
                    {.plainRenames = true, .noLinks = true},
                    [&] { result = Save(m_dir / "shot", format); }, &why))
                GTEST_SKIP() << "no seccomp filter here: " << std::strerror(why);
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(ReadAll(name) == saved) << "the save's file is not whole under the name";
            EXPECT_EQ(m_dir.Names(), std::vector<std::string>{leaf});
            fs::remove(name);
        }
    }
}

// A file system that keeps a file it is asked to remove while this process holds it open, under
// a hidden name beside it (the NFS client, FUSE's high-level library), and has no atomic rename
// forms: a save through a link to a name where nothing is yet (latest -> store/0001) is made, in
// every format, with hard links (NFS) and without (FUSE), and stands whole where the link leads.
// Nothing else is left there, under a hidden name neither.
TEST_F(SaveTarget, ASaveThroughALinkToANewNameIsMadeWhereRemovedOpenFilesStay) {
    const std::string store = m_dir / "store";
    for (const bool hardLinks : {true, false}) {
        for (const Format& format : kFormats) {
            SCOPED_TRACE(std::string(hardLinks ? "with" : "without") + " hard links" +
                         format.extension);
            const std::string ext = format.extension;
            ASSERT_EQ(Save(m_dir / "alone", format), 0);
            const std::vector<uint8_t> saved = ReadAll(m_dir / ("alone" + ext));
            fs::remove(m_dir / ("alone" + ext));
            fs::create_directory(store);
            fs::create_symlink("store/0001" + ext, m_dir / ("latest" + ext));
            OpenWatch watch;
            int why = 0, result = 1;
            if (!watch.Run(
                    {.plainRenames = true, .noLinks = !hardLinks, .keepOpenFiles = true},
                    [&] { result = Save(m_dir / "latest", format); }, &why))
                GTEST_SKIP() << "no seccomp listener here: " << std::strerror(why);
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(ReadAll(store + "/0001" + ext) == saved)
                << "the save's file is not whole where the link leads";
            EXPECT_EQ(NamesIn(store), std::vector<std::string>{"0001" + ext});
            EXPECT_TRUE(fs::is_symlink(m_dir / ("latest" + ext)));
            // With hard links the file was linked in, and its first name removed.
            if (hardLinks) {
                EXPECT_GT(watch.Unlinks(), 0);
            }
            fs::remove_all(store);
            fs::remove(m_dir / ("latest" + ext));
        }
    }
}

// The same file system with hard links (NFS): the save's file, linked in where the link leads,
// keeps its temporary name until the kernel's look at the name has reached it, and that look
// takes the temporary name for the file's one other name only where it stands beside the place.
// Just before that look the link is pointed at the temporary name itself. Beside the place
// (latest -> store/0001), that name shows that the kernel reaches the place's folder, and the
// save is made there. In the folder the save first found (latest -> a/0001, taken by another
// writer as the save puts its file there, and the link pointed at b/0001 meanwhile), it shows
// nothing of b: the save is refused and leaves nothing in b, and a holds the other writer's
// file alone.
TEST_F(SaveTarget, TheTemporaryNameVouchesForThePlaceOnlyBesideIt) {
    const std::vector<uint8_t> others(10, 0x22);
    for (const bool moved : {false, true}) {
        for (const Format& format : kFormats) {
            SCOPED_TRACE(std::string(moved ? "moved to another folder" : "one folder") +
                         format.extension);
            const std::string ext = format.extension;
            const std::string a = m_dir / "a", b = m_dir / "b";
            const std::string latest = m_dir / ("latest" + ext);
            const std::string place = "0001" + ext;
            fs::create_directory(a);
            fs::create_directory(b);
            fs::create_symlink("a/" + place, latest);
            const auto repoint = [&](const std::string& to) {
                const std::string staged = latest + ".staged";
                fs::create_symlink(to, staged);
                EXPECT_EQ(rename(staged.c_str(), latest.c_str()), 0);
            };
            std::string temp;  // the save's temporary name, in a
            int puts = 0;
            bool pointedAtTemp = false;
            OpenWatch watch;
            watch.BeforeEachOpen([&](const OpenWatch::Call& call) {
                if (call.Puts()) {
                    if (call.name != place || !IsPrivateName(call.from)) return;
                    temp = call.from;
                    if (++puts == 1 && moved) {
                        WriteAll(a + "/" + place, others);
                        repoint("b/" + place);
                    }
                    return;
                }
                // The kernel's look follows the name; the save's own walk does not.
                if (temp.empty() || pointedAtTemp || (call.flags & O_NOFOLLOW) != 0 ||
                    fs::path(call.name).filename() != "latest" + ext)
                    return;
                if (moved && puts < 2) return;
                pointedAtTemp = true;
                repoint("a/" + temp);
            });
            int why = 0, result = 1;
            if (!watch.Run({.plainRenames = true, .watchPuts = true, .keepOpenFiles = true},
                           [&] { result = Save(m_dir / "latest", format); }, &why))
                GTEST_SKIP() << "no seccomp listener here: " << std::strerror(why);
            EXPECT_TRUE(pointedAtTemp);
            if (moved) {
                EXPECT_EQ(puts, 2);
                EXPECT_EQ(result, format.cannotCreate);
                // The save's file, removed while the save still held it open, stays under the
                // hidden name the client gives it, until the client's last close of it removes it.
                std::vector<std::string> inB = NamesIn(b);
                std::erase_if(inB, [](const std::string& n) { return n.starts_with(".nfs"); });
                EXPECT_TRUE(inB.empty()) << inB[0];
                EXPECT_EQ(NamesIn(a), std::vector<std::string>{place});
                EXPECT_TRUE(ReadAll(a + "/" + place) == others);
            } else {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(NamesIn(a), std::vector<std::string>{place});
            }
            fs::remove_all(a);
            fs::remove_all(b);
            fs::remove(latest);
        }
    }
}

// A save through a link to a new name (latest -> store/new) is refused: the link leads to a
// missing name when the kernel looks. Just as it takes its own file off the name again, another
// writer moves that file away and puts a folder of theirs there, which the save takes to a
// private name instead. The folder goes back where nothing has come, by a rename that replaces
// nothing; a file system without that rename (NFS) has only a hard link for such a move, which a
// folder cannot have, so there the folder stays whole under the private name.
TEST_F(SaveTarget, AFolderTakenOffGoesBackOnlyByAMoveThatReplacesNothing) {
    const std::string store = m_dir / "store";
    for (const bool plainRenames : {false, true}) {
        for (const Format& format : kFormats) {
            SCOPED_TRACE(std::string(plainRenames ? "without the atomic renames " : "") +
                         format.extension);
            const std::string ext = format.extension;
            const std::string latest = m_dir / ("latest" + ext);
            const std::string place = "new" + ext;
            fs::create_directory(store);
            fs::create_symlink("store/" + place, latest);
            bool placed = false, pointedAway = false;
            std::string taken;  // the private name the save takes the name's entry to
            OpenWatch watch;
            watch.BeforeEachOpen([&](const OpenWatch::Call& call) {
                if (call.Puts()) {
                    if (!placed && call.name == place && IsPrivateName(call.from)) {
                        placed = true;
                    } else if (placed && taken.empty() && call.from == place &&
                               IsPrivateName(call.name)) {
                        taken = call.name;
                        EXPECT_EQ(rename((store + "/" + place).c_str(), (store + "/moved").c_str()),
                                  0);
                        fs::create_directory(store + "/owners");
                        WriteAll(store + "/owners/inside", std::vector<uint8_t>(5, 1));
                        EXPECT_EQ(
                            rename((store + "/owners").c_str(), (store + "/" + place).c_str()), 0);
                    }
                    return;
                }
                if (!placed || pointedAway || (call.flags & O_NOFOLLOW) != 0 ||
                    fs::path(call.name).filename() != "latest" + ext)
                    return;
                pointedAway = true;
                const std::string staged = latest + ".staged";
                fs::create_symlink("store/gone" + ext, staged);
                EXPECT_EQ(rename(staged.c_str(), latest.c_str()), 0);
            });
            int why = 0, result = 0;
            if (!watch.Run({.plainRenames = plainRenames, .watchPuts = true},
                           [&] { result = Save(m_dir / "latest", format); }, &why))
                GTEST_SKIP() << "no seccomp listener here: " << std::strerror(why);
            ASSERT_FALSE(taken.empty()) << "the save took nothing off the name";
            EXPECT_EQ(result, format.cannotCreate);
            const std::string folder = store + "/" + (plainRenames ? taken : place);
            EXPECT_TRUE(fs::is_directory(folder) && ReadAll(folder + "/inside").size() == 5u)
                << "the owner's folder is not whole under " << folder;
            std::vector<std::string> expected{"moved", plainRenames ? taken : place};
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(NamesIn(store), expected);
            fs::remove_all(store);
            fs::remove(latest);
        }
    }
}

}  // namespace QV_FILE_ID
}  // namespace
