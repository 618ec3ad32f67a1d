// Whom the engine trusts with an install root's state, through the real engine on the
// sample media: a root, a folder above it or a state entry below it that another user
// may change is refused before any change, naming the entry, its owner and its mode; an
// "InstallData" of the user's that merely holds names the engine uses is never taken for
// the engine's; and what the engine makes has the engine's modes whatever the umask.
#include "support/platform/EndToEndCase.h"
#include "support/platform/SampleMedia.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmora_test_trusted_state
{
namespace
{
namespace fs = std::filesystem;
typedef std::vector<std::string> Strings;
using testsupport::EndToEndCase;
using testsupport::EngineRun;

const char* const Product = testsupport::sample::ProductId;
const std::string CoreRevision = "InstallData/InstallCache/sample.core-1.0-core-nu/1.0.0.0";

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

/// Why the rule refuses the entry as it is now, in the refusal's words: "<path> (owner
/// N, mode 0777) is writable by its group or by others", or "... belongs to user N,
/// neither this user nor root".
std::string WhyRefused(const std::string& path)
{
    struct stat status = {};
    if (::lstat(path.c_str(), &status) != 0)
        return "(" + path + " is missing)";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    const std::string owner = std::to_string(status.st_uid);
    const std::string named = path + " (owner " + owner + ", mode " + mode + ")";
    if (status.st_uid != ::geteuid() && status.st_uid != 0)
        return named + " belongs to user " + owner + ", neither this user nor root";
    return named + " is writable by its group or by others";
}

/// Every entry below the root but the runs' logs, as a user lists them.
Strings Listing(const std::string& root)
{
    return testsupport::FileListing(root, {"InstallData/logs"});
}

/// In a user's own root, a folder on the way to it, the root, its install data, a folder
/// the engine keeps state in or a manifest that others may change (or another user's):
/// a run from the media and the root's own launcher both end 3 and change nothing, the
/// media's run naming the entry with its owner and mode; once mended, the root serves.
TEST(EndToEndTrustedState, AStateEntryOthersMayChangeIsRefusedBeforeAnyChange)
{
    testsupport::Watchdog watchdog(280);
    struct Row
    {
        const char* name;
        /// The entry, relative to the case folder's "above/"; the root is "above/root/".
        std::string entry;
        mode_t mode;
        /// Given to another user ("nobody") instead of a mode: only root can.
        bool otherUser;
    };
    const Row rows[] = {
        {"a folder above the root", "", 0777, false},
        {"the root", "root", 0777, false},
        {"its install data", "root/InstallData", 0777, false},
        {"its scratch folder", "root/InstallData/tmp", 0777, false},
        {"its manifest", "root/InstallData/InstallManifest.sqlite", 0666, false},
        {"a revision folder its group can write", "root/" + CoreRevision, 0775, false},
        {"its install data another user's", "root/InstallData", 0, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        if (row.otherUser && ::geteuid() != 0)
            continue;
        EndToEndCase c(testsupport::SampleMediaFolder());
        const std::string root = c.Folder().Sub("above/root") + "/";
        ASSERT_EQ(0, c.Run({"-q", "InstallDir=" + root}).exitCode);
        const std::string entry = c.Folder().Sub(row.entry.empty() ? "above" : "above/" + row.entry);
        struct stat original = {};
        ASSERT_EQ(0, ::lstat(entry.c_str(), &original));
        if (row.otherUser)
            ASSERT_EQ(0, ::lchown(entry.c_str(), 65534, 65534));
        else
            ASSERT_EQ(0, ::chmod(entry.c_str(), row.mode));
        const std::string refusal = "The install root " + root +
                                    " cannot hold the engine's state: " + WhyRefused(entry) +
                                    ". Nothing was changed.";
        const Strings before = Listing(root);

        const EngineRun media = c.Run({"-q", "-repair", Product});
        ASSERT_TRUE(media.exited) << c.Explain(media);
        EXPECT_EQ(3, media.exitCode) << c.Explain(media);
        EXPECT_TRUE(Has(media.err, refusal)) << refusal << "\n" << c.Explain(media);
        EXPECT_FALSE(Has(media.log, "Loading action library: " + root)) << c.Explain(media);
        const EngineRun launcher = c.RunLauncher(root + "setup", {"-q", "-repair", Product});
        ASSERT_TRUE(launcher.exited) << c.Explain(launcher);
        EXPECT_EQ(3, launcher.exitCode) << c.Explain(launcher);
        EXPECT_EQ("", testsupport::ListingChanges(before, Listing(root)));
        EXPECT_EQ(root, testsupport::RegisteredSampleRoot(c.Folder()));

        ASSERT_EQ(0, ::lchown(entry.c_str(), original.st_uid, original.st_gid));
        ASSERT_EQ(0, ::chmod(entry.c_str(), original.st_mode & 07777));
        const EngineRun mended = c.RunLauncher(root + "setup", {"-q", "-repair", Product});
        EXPECT_EQ(0, mended.exitCode) << c.Explain(mended);
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}

/// A folder its group may write (as "mkdir -m 2775 team" makes a team's folder) takes no
/// installation, as the root itself nor as the folder a new root is made in: the run ends
/// 3 before it makes anything, naming the folder. A folder that others may add to but
/// whose sticky bit keeps them from the owner's entries takes a new root, which the
/// engine makes writable by its owner alone.
TEST(EndToEndTrustedState, AFolderItsGroupCanWriteTakesNoInstallation)
{
    testsupport::Watchdog watchdog(240);
    struct Row
    {
        const char* name;
        mode_t folderMode;
        /// The root, relative to the folder.
        const char* root;
        int exitCode;
    };
    const Row rows[] = {
        {"the group's folder as the root", 02775, "", 3},
        {"a root to make in the group's folder", 02775, "new/", 3},
        {"a root to make in a sticky folder others may add to", 01777, "new/", 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EndToEndCase c(testsupport::SampleMediaFolder());
        const std::string folder = c.Folder().Sub("team");
        fs::create_directory(folder);
        ASSERT_EQ(0, ::chmod(folder.c_str(), row.folderMode));
        const std::string root = folder + "/" + row.root;

        const EngineRun run = c.Run({"-q", "InstallDir=" + root});
        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(row.exitCode, run.exitCode) << c.Explain(run);
        if (row.exitCode == 0)
        {
            struct stat status = {};
            ASSERT_EQ(0, ::stat(root.c_str(), &status));
            EXPECT_EQ(0755u, status.st_mode & 07777);
            continue;
        }
        EXPECT_TRUE(Has(run.err, "The install root " + root +
                                     " cannot hold the engine's state: " + WhyRefused(folder)))
            << c.Explain(run);
        EXPECT_EQ(Strings(), testsupport::FileListing(folder));
        EXPECT_EQ("", testsupport::RegisteredSampleRoot(c.Folder()));
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}

/// A first installation into a folder where the user keeps a "setup" and an "InstallData"
/// of their own that holds "logs" and "tmp" (names the engine uses) takes none of it for
/// the engine's, whether the installation would succeed or fail (an action asking for a
/// rollback): the run ends 3 naming the entry, before any change. Without them, the failing
/// installation removes what it made and nothing else.
TEST(EndToEndTrustedState, AFirstInstallationLeavesAnInstallDataOfTheUsersAlone)
{
    testsupport::Watchdog watchdog(280);
    struct Row
    {
        const char* name;
        /// The user's files, relative to the root.
        Strings files;
        /// The media's extras ask for a rollback.
        bool failing;
        const char* refused;
    };
    const Row rows[] = {
        {"an installation that would succeed",
         {"setup", "InstallData/logs/mine.txt", "InstallData/tmp/notes.txt"},
         false,
         "InstallData"},
        {"an installation that would fail",
         {"setup", "InstallData/logs/mine.txt", "InstallData/tmp/notes.txt"},
         true,
         "InstallData"},
        {"the user's setup and logs alone, as a removal's remains look",
         {"setup", "InstallData/logs/mine.txt"},
         false,
         "InstallData"},
        {"the user's setup beside an empty InstallData", {"setup", "InstallData/logs/"}, false, "setup"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EndToEndCase c(testsupport::SampleMediaFolder());
        if (row.failing)
        {
            const std::string seed = c.CopyMedia() + "dunit/sample.extras-1.0-core-nu/seed.xml";
            std::string text = testsupport::ReadFile(seed);
            const auto insert = [&text](const std::string& before, const std::string& what) {
                const std::size_t at = text.find(before);
                ASSERT_NE(std::string::npos, at) << before;
                text.insert(at, what);
            };
            insert("  <install>\n",
                   "  <actionDeclaration id=\"sample.extras.Fail\">\n    <source name=\"VelmoraTestActions\" "
                   "type=\"sharedlib\">\n      <execute entryPoint=\"RequestRollback\"/>\n    </source>\n    "
                   "<defaultActionSequence install=\"InstallFiles\" uninstall=\"RemoveFiles\"/>\n  "
                   "</actionDeclaration>\n");
            insert("    <action id=\"sample.extras.CopyFiles\"/>\n",
                   "    <action id=\"sample.extras.Fail\"/>\n");
            std::ofstream(seed, std::ios::binary | std::ios::trunc) << text;
        }
        for (const std::string& file : row.files)
        {
            if (file.back() == '/')
                fs::create_directories(c.Root() + file);
            else
                c.Folder().WriteFile("root/" + file, "the user's\n");
        }
        const Strings before = testsupport::FileListing(c.Root());

        const EngineRun run = testsupport::InstallSample(c, {"InstallExtras=true"});
        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(3, run.exitCode) << c.Explain(run);
        EXPECT_TRUE(Has(run.err, "The install folder " + c.Root() + " holds " + c.Root() + row.refused +
                                     ", which is no part of an install root"))
            << c.Explain(run);
        EXPECT_EQ("", testsupport::ListingChanges(before, testsupport::FileListing(c.Root())));
        EXPECT_EQ("", testsupport::RegisteredSampleRoot(c.Folder()));
        if (row.failing)
        {
            // Without them the installation runs, fails, and takes only what it made.
            fs::remove_all(c.Root() + "InstallData");
            fs::remove(c.Root() + "setup");
            c.Folder().WriteFile("root/mine.txt", "the user's\n");
            const Strings left = testsupport::FileListing(c.Root());
            const EngineRun failed = testsupport::InstallSample(c, {"InstallExtras=true"});
            EXPECT_EQ(1, failed.exitCode) << c.Explain(failed);
            EXPECT_EQ(left, testsupport::FileListing(c.Root())) << c.Explain(failed);
        }
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}

/// The mode of every entry below the root (the root itself as ""), soft links left out.
std::map<std::string, mode_t> ModesBelow(const std::string& root)
{
    std::map<std::string, mode_t> modes;
    struct stat status = {};
    if (::lstat(root.c_str(), &status) == 0)
        modes[""] = status.st_mode & 07777;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (::lstat(entry.path().c_str(), &status) == 0 && !S_ISLNK(status.st_mode))
            modes[entry.path().string().substr(root.size())] = status.st_mode & 07777;
    return modes;
}

/// An installation under umask 002 and one under umask 077 make the same modes below the
/// root, none writable by its group or by others: the root, the engine's state, its
/// copies and the product's files get their modes from the engine (and its plug-ins),
/// never from the umask. (The runs' logs are the log's own: only checked not writable by
/// others.)
TEST(EndToEndTrustedState, WhatTheEngineMakesHasItsOwnModesWhateverTheUmask)
{
    testsupport::Watchdog watchdog(240);
    std::map<mode_t, std::map<std::string, mode_t>> made;
    for (const mode_t mask : {mode_t(002), mode_t(077)})
    {
        SCOPED_TRACE(mask);
        EndToEndCase c(testsupport::SampleMediaFolder());
        const mode_t old = ::umask(mask);
        const EngineRun install = testsupport::InstallSample(c, {"InstallDocs=true", "InstallExtras=true"});
        ::umask(old);
        ASSERT_EQ(0, install.exitCode) << c.Explain(install);
        std::map<std::string, mode_t>& modes = made[mask];
        modes = ModesBelow(c.Root());
        for (auto entry = modes.begin(); entry != modes.end();)
        {
            EXPECT_EQ(0u, entry->second & 022) << entry->first << " " << std::oct << entry->second;
            entry = entry->first.rfind("InstallData/logs/", 0) == 0 ? modes.erase(entry) : std::next(entry);
        }
        EXPECT_EQ(0755u, modes[""]);
        EXPECT_EQ(0700u, modes["InstallData/tmp"]);
        EXPECT_EQ(0644u, modes["InstallData/.velmora-install-data"]);
    }
    EXPECT_EQ(made[002], made[077]);
}
} // namespace
} // namespace velmora_test_trusted_state
