// Where image files and recordings land through a folder mounted so that the kernel follows none
// of its links, when the name and the place a link there leads to lie on that one mount: the
// name can then become a second name (a hard link) of whatever file is made at that place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "OpenWatch.h"
#include "SaveTargetSupport.h"

namespace {
namespace QV_FILE_ID {

using namespace savetest;

// The name holds nothing when the kernel first looks at it and the link "out" (to a missing name
// in a folder beside it, on the same mount) whenever the links are walked. Once a file has been
// made where the link leads, the kernel's look at the name finds a second name of that file: a
// name that reaches the file made, but only because the file was made. No open of the name as
// it ever stood could have made a file there: the link alone is refused by the kernel, and
// nothing else leads there. So no file is made there, in any format or by the recording, and
// the save is refused as one that cannot be created.
TEST_F(SaveTarget, ALinkTheKernelWouldNotFollowMakesNoFileWhereASecondNameLaterLeads) {
    const std::string shared = m_dir / "shared";
    fs::create_directory(shared);
    for (const Format& format : FormatsAndRecording()) {
        SCOPED_TRACE(format.extension);
        const std::string ext = format.extension;
        const std::string leaf = "shot" + ext;
        const std::string made = "victim/new" + ext;  // in the mounted folder
        const auto saveOrRecord = [&] { return SaveOrRecord(m_control, shared + "/shot", format); };
        int folder = -1;  // the mounted folder, reached from any mount namespace
        int refusedAlone = 0;
        std::vector<std::string> victimAfter;  // what the folder the link leads to holds at last
        NameHolder name(folder, leaf);
        const auto put = [&](const std::string& entry) { name.Put(entry); };
        const auto prepare = [&] {
            fs::create_directory(shared + "/victim");
            fs::create_symlink(made, shared + "/out");
            // The link alone under the name is refused, as the kernel refuses it.
            put("out");
            refusedAlone = saveOrRecord();
            put("");
        };
        // Run by the watcher while the saver waits in an open of the name: a look of the kernel
        // follows links, a walk looks at the name alone.
        size_t looks = 0, walks = 0, secondNames = 0;
        const auto atOpen = [&](const OpenWatch::Call& call) {
            if (fs::path(call.name).filename() != leaf || (call.flags & O_CREAT) != 0) return;
            if ((call.flags & O_NOFOLLOW) != 0) {
                ++walks;
                put("out");
                return;
            }
            ++looks;
            struct stat st {};
            if (fstatat(folder, made.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                ++secondNames;
                put(made);
            } else {
                put("");
            }
        };
        const MountedSave s = SaveInMountedFolder(shared, folder, {}, atOpen, prepare, [&] {
            const int result = saveOrRecord();
            victimAfter = NamesIn(shared + "/victim");
            return result;
        });
        if (!s.mounted) GTEST_SKIP() << "no nosymfollow mount here: " << std::strerror(s.why);
        if (!s.watched) GTEST_SKIP() << "no seccomp listener here: " << std::strerror(s.why);
        EXPECT_EQ(refusedAlone, format.cannotCreate);
        EXPECT_GT(looks, 0u);
        EXPECT_GT(walks, 0u);
        EXPECT_EQ(s.result, format.cannotCreate);
        EXPECT_TRUE(victimAfter.empty())
            << "made through the link (" << secondNames
            << " look(s) found a second name of it): " << victimAfter[0];
    }
}

}  // namespace QV_FILE_ID
}  // namespace
