// Saves of one name at the same time through a folder mounted so that the kernel follows none of
// its links, while another user there changes what the name holds: a save keeps or undoes only
// what it can show to be its own, so that nothing is left where the links lead and nothing
// found there is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OpenWatch.h"
#include "SaveTargetSupport.h"

namespace {
namespace QV_FILE_ID {

using namespace savetest;

// The turns of several saves of one name, each held in its opens by a watcher of its own, while
// the name holds nothing whenever the kernel looks at it and a link whenever a walk does. One
// save after the other looks at the name and walks it, each once the one before has made its
// file (a temporary file, or the recording's own); there each waits until all have made theirs.
// Then the first goes on, each next one once the one before waits in its next look of the
// kernel at the name or has ended; each waits in that look until the test lets it go on. The
// saves are numbered from 0.
class SaveTurns {
  public:
    SaveTurns(int saves, NameHolder& name, std::string leaf)
        : m_name(name),
          m_leaf(std::move(leaf)),
          m_made(saves),
          m_looking(saves),
          m_goOn(saves),
          m_ended(saves) {}

    // Run by save s's watcher before each of its opens, the save waiting in the open.
    void BeforeOpen(int s, const OpenWatch::Call& call) {
        std::unique_lock lock(m_mutex);
        if ((call.flags & O_CREAT) != 0) {
            if (m_made[s]) return;
            m_made[s] = true;
            m_changed.notify_all();
            Wait(lock, [&] {
                return std::all_of(m_made.begin(), m_made.end(), [](bool b) { return b; }) &&
                       (s == 0 || m_looking[s - 1] || m_ended[s - 1]);
            });
            return;
        }
        if (fs::path(call.name).filename() != m_leaf) return;
        if ((call.flags & O_NOFOLLOW) != 0) {
            m_name.Put("out");
            return;
        }
        if (!m_made[s]) {
            Wait(lock, [&] { return s == 0 || m_made[s - 1] || m_ended[s - 1]; });
            m_name.Put("");
            return;
        }
        m_name.Put("");
        if (m_looking[s]) return;
        m_looking[s] = true;
        m_changed.notify_all();
        Wait(lock, [&] { return m_goOn[s]; });
    }
    // Save s has ended.
    void Ended(int s) {
        std::lock_guard lock(m_mutex);
        m_ended[s] = true;
        m_changed.notify_all();
    }
    // Waits until every save waits in its look or has ended.
    void AllWaiting() {
        std::unique_lock lock(m_mutex);
        Wait(lock, [&] {
            for (size_t s = 0; s < m_ended.size(); ++s)
                if (!m_looking[s] && !m_ended[s]) return false;
            return true;
        });
    }
    // Lets save s go on and waits until it has ended.
    void Finish(int s) {
        std::unique_lock lock(m_mutex);
        m_goOn[s] = true;
        m_changed.notify_all();
        Wait(lock, [&] { return m_ended[s]; });
    }

  private:
    // A minute at most, however busy the machine: a save that took another way than the turns
    // foresee is not waited for for ever, and what it did is judged by the test.
    template <class Ready>
    void Wait(std::unique_lock<std::mutex>& lock, Ready ready) {
        m_changed.wait_for(lock, std::chrono::minutes(1), ready);
    }

    std::mutex m_mutex;  // guards all below, and what the name holds
    std::condition_variable m_changed;
    NameHolder& m_name;
    const std::string m_leaf;
    std::vector<bool> m_made, m_looking, m_goOn, m_ended;
};

// Two or three cameras save one name in the mounted folder at once, in every format and by the
// recording. The name holds nothing whenever the kernel looks at it and a link to a name outside
// the folder where nothing is whenever a walk looks at it: each save finds nothing there through
// the link, and all make their files. The first puts its file out there, where the kernel's look
// then finds nothing, and waits there; the next ones find its file there when they put theirs
// in place. Then they go on in the row's order, and the owner of the folder outside puts a file
// of theirs under that name at the row's turn. Every save is refused as a file that cannot be
// created, and the folder outside holds the owner's file alone at the end, as it was put: no
// save's file is left there, and none deleted, replaced or changed the owner's file.
TEST_F(SaveTarget, SavesOfOneNameAtOnceLeaveNothingWhereALinkTheKernelWouldNotFollowLeads) {
    constexpr int kOwner = -1;  // the owner's turn in a row's order
    struct Row {
        const char* name;
        int saves;
        std::vector<int> order;  // the saves' turns to go on, and the owner's
    };
    const Row rows[] = {
        {"two saves, in turn", 2, {0, 1, kOwner}},
        {"three saves, the second first, the owner before the last", 3, {1, 0, kOwner, 2}},
    };
    const std::string shared = m_dir / "shared";
    const std::string victim = m_dir / "victim";
    const std::vector<uint8_t> ownersBytes(3000, 0x6B);
    fs::create_directory(shared);
    for (const Row& row : rows) {
        std::vector<std::unique_ptr<CameraControl>> cameras;
        for (int s = 0; s < row.saves; ++s)
            cameras.push_back(std::make_unique<CameraControl>(nullptr));
        for (const Format& format : FormatsAndRecording()) {
            SCOPED_TRACE(std::string(row.name) + format.extension);
            fs::create_directory(victim);
            const std::string ext = format.extension;
            const std::string leaf = "shot" + ext;
            const std::string outside = victim + "/new" + ext;
            // Made beside the folder outside, and renamed into it whole.
            const std::string owners = m_dir / ("owner" + ext);
            WriteAll(owners, ownersBytes);
            struct stat put {};
            ASSERT_EQ(stat(owners.c_str(), &put), 0);
            int folder = -1;  // the mounted folder, reached from any mount namespace
            NameHolder name(folder, leaf);
            SaveTurns turns(row.saves, name, leaf);
            std::vector<std::unique_ptr<OpenWatch>> watches;
            std::vector<std::promise<bool>> watching(row.saves);
            std::vector<int> results(row.saves, 0), whys(row.saves, 0);
            bool mounted = false, ownersPut = false;
            int why = 0;
            std::vector<std::string> left;  // what the mounted folder holds after the saves
            for (int s = 0; s < row.saves; ++s) watches.push_back(std::make_unique<OpenWatch>());
            // The folder is mounted in a mount namespace of this thread's own, which the saves'
            // threads it starts share.
            std::thread stage([&] {
                if (!MountWithoutLinks(shared)) {
                    why = errno;
                    for (auto& w : watching) w.set_value(false);
                    return;
                }
                mounted = true;
                folder = open(shared.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                fs::create_symlink("../victim/new" + ext, shared + "/out");
                std::vector<std::thread> saves;
                for (int s = 0; s < row.saves; ++s)
                    saves.emplace_back([&, s] {
                        const bool watched = watches[s]->Watch();
                        whys[s] = errno;
                        watching[s].set_value(watched);
                        if (watched)
                            results[s] = SaveOrRecord(*cameras[s], shared + "/shot", format);
                        turns.Ended(s);
                    });
                turns.AllWaiting();
                for (const int turn : row.order) {
                    if (turn != kOwner) {
                        turns.Finish(turn);
                        continue;
                    }
                    ownersPut = renameat2(AT_FDCWD, owners.c_str(), AT_FDCWD, outside.c_str(),
                                          RENAME_NOREPLACE) == 0;
                }
                for (std::thread& save : saves) save.join();
                left = NamesIn(shared);
            });
            int unwatched = -1;  // a save whose opens cannot be watched here
            for (int s = 0; s < row.saves; ++s) {
                watches[s]->BeforeEachOpen(
                    [&turns, s](const OpenWatch::Call& call) { turns.BeforeOpen(s, call); });
                if (watching[s].get_future().get())
                    watches[s]->Serve();
                else
                    unwatched = s;
            }
            stage.join();
            for (auto& watch : watches) watch->Stop();
            if (folder >= 0) close(folder);
            if (!mounted) GTEST_SKIP() << "no nosymfollow mount here: " << std::strerror(why);
            if (unwatched >= 0)
                GTEST_SKIP() << "no seccomp listener here: " << std::strerror(whys[unwatched]);
            for (int s = 0; s < row.saves; ++s)
                EXPECT_EQ(results[s], format.cannotCreate) << "save " << s;
            EXPECT_TRUE(ownersPut) << "the owner's name held " << NamesIn(victim).size()
                                   << " entries at the owner's turn";
            EXPECT_EQ(NamesIn(victim), std::vector<std::string>{"new" + ext});
            struct stat there {};
            EXPECT_EQ(lstat(outside.c_str(), &there), 0);
            EXPECT_TRUE(there.st_dev == put.st_dev && there.st_ino == put.st_ino)
                << "the owner's file is not there";
            EXPECT_TRUE(ReadAll(outside) == ownersBytes) << "the owner's file was changed";
            for (const std::string& entry : left) EXPECT_NE(entry[0], '.') << entry;
            fs::remove_all(victim);
            fs::remove(owners);
        }
    }
}

// The turns of two saves of one name and the owner of the folder a link leads out to, in the
// mounted folder as above, with the saves' renames held too. The first save puts its file in
// place and, refused, takes it back out to a name of its own; just before that rename the owner
// renames a file of theirs onto the place (theirs to replace), so that the rename takes the
// owner's file. The first save then tries to rename it back, but only once the second save has put
// its file in place meanwhile, and waits in its look; the second goes on once the first has ended.
// The second makes no call before the first is putting back.
class OwnersTurn {
  public:
    OwnersTurn(NameHolder& name, std::string leaf, std::string place,
               std::function<bool()> ownerPuts)
        : m_name(name),
          m_leaf(std::move(leaf)),
          m_place(std::move(place)),
          m_ownerPuts(std::move(ownerPuts)) {}

    // Run by save s's watcher before each of its opens and renames, the save waiting in it.
    void Before(int s, const OpenWatch::Call& call) {
        std::unique_lock lock(m_mutex);
        // The second save starts only then: its looks would otherwise change what the name
        // holds between the first's hook and the first's call.
        if (s == 1) Wait(lock, [&] { return m_puttingBack || m_ended[0]; });
        if (call.Puts()) {
            if (s != 0) {
                if (call.name == m_place) m_placed[1] = true;
                return;
            }
            if (call.from == m_place && !m_ownerDone) {
                m_ownerDone = true;
                m_ownerPut = m_ownerPuts();
            } else if (call.name == m_place && m_ownerDone && !m_puttingBack) {
                m_puttingBack = true;
                m_changed.notify_all();
                Wait(lock, [&] { return m_waiting[1] || m_ended[1]; });
            }
            return;
        }
        if ((call.flags & O_CREAT) != 0) {
            if (s == 1 && fs::path(call.name).filename() == m_place) m_placed[1] = true;
            return;
        }
        if (!m_name.LinkForWalksOnly(call)) return;
        if (s == 1 && m_placed[1] && !m_waiting[1]) {
            m_waiting[1] = true;
            m_changed.notify_all();
            Wait(lock, [&] { return m_ended[0]; });
        }
    }
    void Ended(int s) {
        std::lock_guard lock(m_mutex);
        m_ended[s] = true;
        m_changed.notify_all();
    }
    bool OwnerPut() {
        std::lock_guard lock(m_mutex);
        return m_ownerPut;
    }
    bool PutBack() {
        std::lock_guard lock(m_mutex);
        return m_puttingBack;
    }

  private:
    template <class Ready>
    void Wait(std::unique_lock<std::mutex>& lock, Ready ready) {
        m_changed.wait_for(lock, std::chrono::minutes(1), ready);
    }

    std::mutex m_mutex;  // guards all below, and what the name holds
    std::condition_variable m_changed;
    NameHolder& m_name;
    const std::string m_leaf;   // the name in the mounted folder
    const std::string m_place;  // the last name of the place outside
    const std::function<bool()> m_ownerPuts;
    bool m_placed[2] = {}, m_waiting[2] = {}, m_ended[2] = {};
    bool m_ownerDone = false, m_ownerPut = false, m_puttingBack = false;
};

// Two saves of one name at once in the mounted folder, in every format and by the recording,
// while the owner of the folder outside renames a file of theirs onto the place the link leads
// to just as the first save, refused, takes what it takes for its own file off that place. The
// owner's file is theirs, not the save's: it is neither deleted nor changed, however the second
// save's file comes and goes meanwhile.
TEST_F(SaveTarget, AnOwnersFileTakenForASavesOwnIsKeptWhileAnotherSaveComesAndGoes) {
    const std::string shared = m_dir / "shared";
    const std::string victim = m_dir / "victim";
    const std::vector<uint8_t> ownersBytes(3000, 0x6B);
    fs::create_directory(shared);
    std::vector<std::unique_ptr<CameraControl>> cameras;
    for (int s = 0; s < 2; ++s) cameras.push_back(std::make_unique<CameraControl>(nullptr));
    for (const Format& format : FormatsAndRecording()) {
        SCOPED_TRACE(format.extension);
        fs::create_directory(victim);
        const std::string ext = format.extension;
        const std::string leaf = "shot" + ext;
        const std::string outside = victim + "/new" + ext;
        const std::string owners = m_dir / ("owner" + ext);
        WriteAll(owners, ownersBytes);
        struct stat put {};
        ASSERT_EQ(stat(owners.c_str(), &put), 0);
        int folder = -1;
        NameHolder name(folder, leaf);
        OwnersTurn turns(name, leaf, "new" + ext,
                         [&] { return rename(owners.c_str(), outside.c_str()) == 0; });
        OpenWatch watches[2];
        std::promise<bool> watching[2];
        int results[2] = {}, whys[2] = {};
        bool mounted = false;
        int why = 0;
        std::thread stage([&] {
            if (!MountWithoutLinks(shared)) {
                why = errno;
                for (auto& w : watching) w.set_value(false);
                return;
            }
            mounted = true;
            folder = open(shared.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            fs::create_symlink("../victim/new" + ext, shared + "/out");
            std::vector<std::thread> saves;
            for (int s = 0; s < 2; ++s)
                saves.emplace_back([&, s] {
                    const bool watched = watches[s].Watch({.watchPuts = true});
                    whys[s] = errno;
                    watching[s].set_value(watched);
                    if (watched) results[s] = SaveOrRecord(*cameras[s], shared + "/shot", format);
                    turns.Ended(s);
                });
            for (std::thread& save : saves) save.join();
        });
        int unwatched = -1;
        for (int s = 0; s < 2; ++s) {
            watches[s].BeforeEachOpen(
                [&turns, s](const OpenWatch::Call& call) { turns.Before(s, call); });
            if (watching[s].get_future().get())
                watches[s].Serve();
            else
                unwatched = s;
        }
        stage.join();
        for (auto& watch : watches) watch.Stop();
        if (folder >= 0) close(folder);
        if (!mounted) GTEST_SKIP() << "no nosymfollow mount here: " << std::strerror(why);
        if (unwatched >= 0)
            GTEST_SKIP() << "no seccomp listener here: " << std::strerror(whys[unwatched]);
        EXPECT_TRUE(turns.OwnerPut()) << "the owner's turn never came";
        EXPECT_TRUE(turns.PutBack()) << "the first save put nothing back";
        for (int s = 0; s < 2; ++s) EXPECT_EQ(results[s], format.cannotCreate) << "save " << s;
        // The place held the second save's file when the owner's was to go back: the owner's
        // stays whole in that folder under a private name of the first save, and the second
        // save, refused, removes its own, which leaves the place empty. Nothing else is left.
        const std::vector<std::string> names = NamesIn(victim);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(IsPrivateName(names[0])) << names[0];
        const std::string kept = victim + "/" + names[0];
        struct stat there {};
        EXPECT_EQ(lstat(kept.c_str(), &there), 0);
        EXPECT_TRUE(there.st_dev == put.st_dev && there.st_ino == put.st_ino)
            << "the owner's file is not what is kept";
        EXPECT_TRUE(ReadAll(kept) == ownersBytes) << "the owner's file is gone or changed";
        fs::remove_all(victim);
        fs::remove(owners);
    }
}

}  // namespace QV_FILE_ID
}  // namespace
