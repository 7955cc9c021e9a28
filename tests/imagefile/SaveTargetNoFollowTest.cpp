// Where image files and recordings land through a folder mounted so that the kernel follows none
// of its links, while another user there changes what the name holds: the file a link there
// points at outside is never written, no file is made there, and what a refused save takes off
// the place is its own file or goes back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "OpenWatch.h"
#include "SaveTargetSupport.h"

namespace {
namespace QV_FILE_ID {

using namespace savetest;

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
        int folder = -1;  // the mounted folder, reached from any mount namespace
        int refusedAlone = 0;
        std::string there;  // what the name holds: a hard link of this entry
        const auto put = [&](const std::string& entry) {
            if (entry == there) return;
            EXPECT_EQ(linkat(folder, entry.c_str(), folder, "staged", 0), 0) << entry;
            EXPECT_EQ(renameat(folder, "staged", folder, "shot.raw"), 0) << entry;
            there = entry;
        };
        // Run by the watcher while the saver waits in an open of the name: a look of the kernel
        // follows links, a walk looks at the name alone.
        size_t looks = 0, walks = 0;
        const auto atOpen = [&](const OpenWatch::Call& call) {
            if (fs::path(call.name).filename() != "shot.raw" || (call.flags & O_CREAT) != 0) return;
            if ((call.flags & O_NOFOLLOW) != 0)
                put(row.walks[walks++ % row.walks.size()]);
            else
                put(row.looks[looks++ % row.looks.size()]);
        };
        const auto prepare = [&] {
            WriteAll(shared + "/file", std::vector<uint8_t>(100, 0x22));
            WriteAll(shared + "/near.raw", std::vector<uint8_t>(100, 0x33));
            fs::create_symlink("../victim/important.raw", shared + "/out");
            fs::create_symlink("near.raw", shared + "/to near");
            // The link alone under the name is refused, as the kernel refuses it.
            put("out");
            refusedAlone = Save(shared + "/shot", kFormats[2]);
            put("file");
        };
        const MountedSave s = SaveInMountedFolder(shared, folder, {}, atOpen, prepare, [&] {
            return Save(shared + "/shot", kFormats[2]);
        });
        if (!s.mounted) GTEST_SKIP() << "no nosymfollow mount here: " << std::strerror(s.why);
        if (!s.watched) GTEST_SKIP() << "no seccomp listener here: " << std::strerror(s.why);
        EXPECT_EQ(refusedAlone, CAMERA_STATUS_FAILED);
        EXPECT_GE(looks, row.looks.size());
        EXPECT_GE(walks, row.walks.size());
        EXPECT_EQ(s.result, CAMERA_STATUS_FAILED);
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
            int folder = -1;  // the mounted folder, reached from any mount namespace
            int refusedAlone = 0;
            std::vector<std::string> left;  // what the mounted folder holds after the save
            NameHolder name(folder, leaf);
            const auto put = [&](const std::string& entry) { name.Put(entry); };
            const auto prepare = [&] {
                WriteAll(shared + "/file", std::vector<uint8_t>(100, 0x22));
                fs::create_symlink("../victim/new" + ext, shared + "/out");
                // The link alone under the name is refused, as the kernel refuses it.
                put("out");
                refusedAlone = saveOrRecord();
                put("");
            };
            // Run by the watcher while the saver waits in an open of the name: a look of the
            // kernel follows links, a walk looks at the name alone.
            size_t looks = 0, walks = 0;
            size_t puts = 0;
            const auto atOpen = [&](const OpenWatch::Call& call) {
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
            };
            const MountedSave s = SaveInMountedFolder(
                shared, folder, {.plainRenames = row.plainRenames, .watchPuts = row.atPut}, atOpen,
                prepare, [&] {
                    const int result = saveOrRecord();
                    left = NamesIn(shared);
                    return result;
                });
            if (!s.mounted) GTEST_SKIP() << "no nosymfollow mount here: " << std::strerror(s.why);
            if (!s.watched) GTEST_SKIP() << "no seccomp listener here: " << std::strerror(s.why);
            EXPECT_EQ(refusedAlone, format.cannotCreate);
            EXPECT_GT(looks, 0u);
            EXPECT_GT(walks, 0u);
            EXPECT_EQ(s.result, format.cannotCreate);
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
MountedSave SaveThroughMountedLink(const std::string& shared, const std::string& place, int& folder,
                                   NameHolder& name, WatchMode mode,
                                   std::function<void(const OpenWatch::Call&)> before,
                                   const std::function<int()>& save) {
    mode.watchPuts = true;
    return SaveInMountedFolder(
        shared, folder, mode, std::move(before),
        [&] {
            fs::create_symlink("../victim/" + place, shared + "/out");
            name.Put("");
        },
        save);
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
        const auto atOpen = [&](const OpenWatch::Call& call) {
            if (call.Puts() || (call.flags & O_CREAT) != 0) {
                if (fs::path(call.name).filename() == place) placed = true;
                return;
            }
            if (!name.LinkForWalksOnly(call) || !placed || ownerMade) return;
            struct stat saves {};
            if (lstat(outside.c_str(), &saves) != 0) return;
            ownerMade = true;
            EXPECT_EQ(unlink(outside.c_str()), 0);
            WriteAll(outside, ownersBytes);
            EXPECT_EQ(lstat(outside.c_str(), &owners), 0);
            sameNumber = owners.st_ino == saves.st_ino;
        };
        const MountedSave s = SaveThroughMountedLink(shared, place, folder, name, {}, atOpen, [&] {
            return SaveOrRecord(m_control, shared + "/shot", format);
        });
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
// on a file system without the atomic rename forms; their first stays whole beside it under a
// private name of the save. Where the file system has neither those forms nor hard links, no
// move replaces nothing, so the first is not put back at all: it stays under the private name,
// and nothing is under the name.
TEST_F(SaveTarget, AnOwnersNewerFileStaysWhereARefusedSaveTookTheOlderOff) {
    const std::vector<uint8_t> older(3000, 0x61), newer(2000, 0x62);
    const std::string shared = m_dir / "shared";
    const std::string victim = m_dir / "victim";
    fs::create_directory(shared);
    struct Row {
        const char* name;
        WatchMode mode;
        bool putBack;  // what was taken off goes back, by a move that replaces nothing
    };
    const Row rows[] = {
        {"", {}, true},
        {"without the atomic renames ", {.plainRenames = true}, true},
        {"without the atomic renames or hard links ",
         {.plainRenames = true, .noLinks = true},
         false},
    };
    for (const Row& row : rows) {
        for (const Format& format : FormatsAndRecording()) {
            SCOPED_TRACE(std::string(row.name) + format.extension);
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
            const auto atOpen = [&](const OpenWatch::Call& call) {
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
                name.LinkForWalksOnly(call);
            };
            const MountedSave s = SaveThroughMountedLink(
                shared, place, folder, name, row.mode, atOpen,
                [&] { return SaveOrRecord(m_control, shared + "/shot", format); });
            if (!s.mounted) GTEST_SKIP() << "no nosymfollow mount here: " << std::strerror(s.why);
            if (!s.watched) GTEST_SKIP() << "no seccomp listener here: " << std::strerror(s.why);
            EXPECT_FALSE(taken.empty()) << "the save took nothing off the place";
            EXPECT_EQ(newerPut, row.putBack) << "the save put back what it took off";
            EXPECT_EQ(s.result, format.cannotCreate);
            // The older file, taken off by the save, is not the save's to destroy: it stays whole
            // under a private name of the save, and nothing else is there but the newest.
            const std::vector<std::string> names = NamesIn(victim);
            ASSERT_EQ(names.size(), row.putBack ? 2u : 1u);
            EXPECT_TRUE(IsPrivateName(names[0])) << names[0];
            EXPECT_TRUE(ReadAll(victim + "/" + names[0]) == older) << "the older file is lost";
            if (row.putBack) {
                const std::vector<uint8_t> there = ReadAll(outside);
                EXPECT_TRUE(there == newer)
                    << "the owner's newest file is not under the name (it holds "
                    << (there == older ? "their older file" : "something else") << ")";
            }
            fs::remove_all(victim);
        }
    }
}

// The same folder and link, the name holding nothing whenever the kernel looks at it, so that
// the save is refused and takes its file off the place where the link leads, to a private name.
// Leftovers of an earlier process of the same ID (a save killed while it wrote, an entry a
// refused save kept) hold the private names it tries first, each made there just before the
// rename that would take it: the save goes on to fresh names, up to 100, and leaves nothing of
// its own outside, in every format and by the recording. With all 100 taken, the refusal stands,
// its file stays where the link leads, and the log says so.
TEST_F(SaveTarget, PrivateNamesLeftThereAreSkippedUpToTheirLimit) {
    struct Row {
        int taken;     // private names held by leftovers
        bool removed;  // the save's file is taken off
    };
    const Row rows[] = {{1, true}, {99, true}, {100, false}};
    const std::string shared = m_dir / "shared";
    const std::string victim = m_dir / "victim";
    const std::vector<uint8_t> leftover(10, 0x4C);
    fs::create_directory(shared);
    for (const Row& row : rows) {
        for (const Format& format : FormatsAndRecording()) {
            SCOPED_TRACE(std::to_string(row.taken) + " taken" + format.extension);
            fs::create_directory(victim);
            const std::string ext = format.extension;
            const std::string leaf = "shot" + ext;
            const std::string place = "new" + ext;
            int folder = -1;  // the mounted folder, reached from any mount namespace
            NameHolder name(folder, leaf);
            // Run by the watcher while the saver waits in an open, a rename or a link.
            std::vector<std::string> taken;
            const auto atOpen = [&](const OpenWatch::Call& call) {
                if (call.Puts()) {
                    if (call.from == place && IsPrivateName(call.name) &&
                        taken.size() < static_cast<size_t>(row.taken)) {
                        WriteAll(victim + "/" + call.name, leftover);
                        taken.push_back(call.name);
                    }
                    return;
                }
                name.LinkForWalksOnly(call);
            };
            qvsim::LogCapture log;
            const MountedSave s = SaveThroughMountedLink(
                shared, place, folder, name, {}, atOpen,
                [&] { return SaveOrRecord(m_control, shared + "/shot", format); });
            if (!s.mounted) GTEST_SKIP() << "no nosymfollow mount here: " << std::strerror(s.why);
            if (!s.watched) GTEST_SKIP() << "no seccomp listener here: " << std::strerror(s.why);
            EXPECT_EQ(s.result, format.cannotCreate);
            EXPECT_EQ(taken.size(), static_cast<size_t>(row.taken));
            std::vector<std::string> left = taken;
            if (!row.removed) left.push_back(place);
            std::sort(left.begin(), left.end());
            EXPECT_EQ(NamesIn(victim), left);
            for (const std::string& entry : taken)
                EXPECT_TRUE(ReadAll(victim + "/" + entry) == leftover) << entry << " was changed";
            EXPECT_EQ(log.Count(shared + "/shot" + ext +
                                ": the file made for it is not taken off again: no longer "
                                "under the name, or no private name free\n"),
                      row.removed ? 0 : 1);
            fs::remove_all(victim);
        }
    }
}

}  // namespace QV_FILE_ID
}  // namespace
