#include "velmora/main/InstallRootChecks.h"

#include "platform/InstallLog.h"
#include "properties/InstallData.h"
#include "setuplib/StringConversion.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"
#include "ui/MessageDialogProviders.h"

#include <boost/make_shared.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

/// Media in "media/" (launcher, engine folder "velmora/" with "plat64") inside a temporary
/// folder; the run's InstallData names their engine and media folders, or others.
class InstallRootChecks : public ::testing::Test
{
  protected:
    InstallRootChecks()
    {
        temp.WriteFile("media/setup", "#!/bin/sh\n");
        temp.WriteFile("media/velmora/velmora.version", "1\n");
        fs::create_directories(temp.Sub("media/velmora/plat64"));
    }

    boost::shared_ptr<InstallData> Run(const std::string& engine = "media/velmora/",
                                       const std::string& media = "media/") const
    {
        return boost::make_shared<InstallData>(temp.WSub(engine), temp.WSub(media),
                                               boost::make_shared<SilentMessageDialogProvider>());
    }

    testsupport::TempFolder temp;
};

// The engine update copies "setup" into the root and the media's "velmora/" into the
// root's "InstallData/velmora": a root where either would land on its own source is
// refused, a root beside or inside the media elsewhere is not.
TEST_F(InstallRootChecks, RefusesARootWhereTheEngineUpdateWouldCopyOverItsOwnSources)
{
    fs::create_directory_symlink(temp.Sub("media"), temp.Sub("link-to-media"));
    temp.WriteFile("InstallData/velmora/velmora.version", "1\n");
    temp.WriteFile("root/InstallData/velmora/velmora.version", "1\n");
    struct Row
    {
        const char* name;
        std::string root;
        std::string engine;
        std::string media;
        bool usable;
    };
    const Row rows[] = {
        {"a root of its own", "root/", "media/velmora/", "media/", true},
        {"a root inside the media", "media/inside/", "media/velmora/", "media/", true},
        {"the media folder", "media/", "media/velmora/", "media/", false},
        {"the media folder through a soft link", "link-to-media/", "media/velmora/", "media/", false},
        {"the media folder with a step out and back", "media/velmora/../", "media/velmora/", "media/", false},
        {"the engine folder", "media/velmora/", "media/velmora/", "media/", false},
        {"inside the engine folder", "media/velmora/deeper/", "media/velmora/", "media/", false},
        // Media named "InstallData", run with another engine: the root above them would
        // take its engine copy where the copy's source, the media's engine, lies.
        {"the engine copy where the media's engine lies", "", "media/velmora/", "InstallData/", false},
        // Run from the root's own engine copy (its launcher): the update copies nothing.
        {"the root's own installed engine", "root/", "root/InstallData/velmora/", "root/", true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::LogCapture log;
        const std::wstring root = temp.WSub(row.root);
        EXPECT_EQ(row.usable, CheckInstallRoot(root, *Run(row.engine, row.media)));
        EXPECT_EQ(row.usable ? 0u : 1u, log.Lines(InstallLog::ErrorLevel).size()) << log.Dump();
        EXPECT_TRUE(row.usable || log.Contains(InstallLog::ErrorLevel, root)) << log.Dump();
    }
    EXPECT_FALSE(fs::exists(temp.Sub("root/setup")));
}

// One folder is one root however it is reached: through a soft link of this user's, a
// step out and back, or below such a link where the root is still to be made. What the
// trust rule would not follow, or cannot reach, stays as it was given.
TEST_F(InstallRootChecks, AFolderReachedThroughASoftLinkIsTheFolderItLeadsTo)
{
    fs::create_directories(temp.Sub("real"));
    fs::create_directory_symlink(temp.Sub("real"), temp.Sub("link"));
    fs::create_directory_symlink("gone", temp.Sub("dangling"));
    fs::create_directories(temp.Sub("open/sub"));
    fs::permissions(temp.Sub("open"), fs::perms(0777));
    const std::string real = fs::canonical(temp.Path()).string() + "/";
    const struct
    {
        const char* name;
        std::wstring folder;
        std::wstring reached;
    } rows[] = {
        {"a folder as it is", temp.WSub("real/"), ToWideString(real + "real/")},
        {"a soft link", temp.WSub("link"), ToWideString(real + "real/")},
        {"a folder to make below a soft link", temp.WSub("link/new/deeper/"),
         ToWideString(real + "real/new/deeper/")},
        {"a step out and back", temp.WSub("real/../link/"), ToWideString(real + "real/")},
        {"a dangling soft link", temp.WSub("dangling/"), ToWideString(real + "dangling/")},
        {"a folder others may write on the way", temp.WSub("open/sub/"), temp.WSub("open/sub/")},
        {"a relative text", L"real/", L"real/"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.reached, FolderAsReached(row.folder));
    }
}

TEST_F(InstallRootChecks, RefusesARootLongerThanItsFileSystemAllowsBeforeMakingAnything)
{
    std::string deep = "root";
    while (deep.size() < 4200)
        deep += "/" + std::string(200, 'd');
    const struct
    {
        const char* name;
        std::string root;
        const wchar_t* error;
    } rows[] = {
        {"a name too long", "root/" + std::string(256, 'n') + "/",
         L"Install root holds a folder name longer"},
        {"a path too long", deep + "/", L"Install root is longer than its file system allows"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::LogCapture log;
        EXPECT_FALSE(CheckInstallRoot(temp.WSub(row.root), *Run()));
        EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, row.error)) << log.Dump();
    }
    EXPECT_FALSE(fs::exists(temp.Sub("root")));
    EXPECT_TRUE(CheckInstallRoot(temp.WSub("root/" + std::string(255, 'n') + "/"), *Run()));
}

TEST_F(InstallRootChecks, RefusesOnlyTheUpdateOfAnEngineFor64BitDUsByOneWithout)
{
    temp.WriteFile("engine32/velmora.version", "1\n");
    temp.WriteFile("installed32/InstallData/velmora/velmora.version", "1\n");
    fs::create_directories(temp.Sub("installed64/InstallData/velmora/plat64"));
    const struct
    {
        const char* name;
        std::string root;
        std::string engine;
        bool refused;
    } rows[] = {
        {"64 over 64", "installed64/", "media/velmora/", false},
        {"32 over 64", "installed64/", "engine32/", true},
        {"32 over 32", "installed32/", "engine32/", false},
        {"32 over no engine", "empty/", "engine32/", false},
        {"64 over 32", "installed32/", "media/velmora/", false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::LogCapture log;
        EXPECT_EQ(row.refused, RefusesEngineDowngradeTo32BitOnly(temp.WSub(row.root), *Run(row.engine)));
        EXPECT_EQ(
            row.refused,
            log.Contains(InstallLog::ErrorLevel,
                         L"Updating to a 32-bit only engine is not allowed from a 32- and 64-bit engine."));
    }
}

/// Replacing the root's engine copy, by an update or by putting back a copy that cannot be
/// run, makes every check of the update: the copy's own source, and 64-bit DUs kept.
TEST_F(InstallRootChecks, AReplacedEngineCopyPassesEveryCheckOfAnUpdate)
{
    temp.WriteFile("engine32/velmora.version", "1\n");
    fs::create_directories(temp.Sub("installed64/InstallData/velmora/plat64"));
    const struct
    {
        const char* name;
        std::string root;
        std::string engine;
        const wchar_t* error; ///< the refusal's Error line begins so; nullptr: allowed
    } rows[] = {
        {"a root of its own", "root/", "media/velmora/", nullptr},
        {"the media folder", "media/", "media/velmora/",
         L"Install root is the folder of the installation media"},
        {"32 over 64", "installed64/", "engine32/",
         L"Updating to a 32-bit only engine is not allowed from a 32- and 64-bit engine."},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::LogCapture log;
        EXPECT_EQ(row.error == nullptr,
                  MayReplaceEngineCopy(temp.WSub(row.root), *Run(row.engine, "media/")));
        const std::vector<std::wstring> errors = log.Lines(InstallLog::ErrorLevel);
        EXPECT_EQ(row.error == nullptr ? 0u : 1u, errors.size()) << log.Dump();
        if (row.error != nullptr && !errors.empty())
        {
            EXPECT_EQ(0u, errors[0].find(row.error)) << log.Dump();
        }
    }
}
} // namespace

namespace
{
/// The refusal's words for an entry others may write, as it is now.
std::wstring WhyWritableEntryIsRefused(const std::string& path)
{
    struct stat status = {};
    lstat(path.c_str(), &status);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return ToWideString(path + " (owner " + std::to_string(status.st_uid) + ", mode " + mode +
                        ") is writable by its group or by others");
}

// The state of an installed root, or the folders above a root to make: each entry others
// may change (or a soft link below the root) refuses the root with one Error line naming
// it; what is missing, of another kind or a folder with the sticky bit passes.
TEST_F(InstallRootChecks, KeepsStateOnlyInFoldersNoOneElseMayChange)
{
    const std::string revision = "InstallData/InstallCache/a.du-1.0-core-nu/1.0.0.0";
    struct Row
    {
        const char* name;
        /// The root, relative to the temporary folder.
        std::string root;
        std::function<void(const std::string& root)> change;
        /// The entry refused, relative to the temporary folder; "" when the root passes.
        std::string refused;
        /// The refusal's reason when it is no mode: " is a soft link".
        const wchar_t* link;
    };
    const auto mode = [this](const std::string& relative, mode_t bits) {
        return [this, relative, bits](const std::string&) {
            ASSERT_EQ(0, chmod(temp.Sub(relative).c_str(), bits));
        };
    };
    const Row rows[] = {
        {"an installed root", "root/", [](const std::string&) {}, "", nullptr},
        {"a root to make in a folder of the user's", "mine/new/root/", mode("mine", 0755), "", nullptr},
        {"a root to make in a folder its group may write", "group/new/", mode("group", 02775), "group",
         nullptr},
        {"a root to make in a sticky folder", "sticky/new/", mode("sticky", 01777), "", nullptr},
        {"the root writable by others", "root/", mode("root", 0757), "root", nullptr},
        {"its scratch folder writable by others", "root/", mode("root/InstallData/tmp", 0777),
         "root/InstallData/tmp", nullptr},
        {"the working manifest writable by its group", "root/",
         mode("root/InstallData/WorkingManifest.sqlite", 0620), "root/InstallData/WorkingManifest.sqlite",
         nullptr},
        {"a revision folder writable by its group", "root/", mode("root/" + revision, 0775),
         "root/" + revision, nullptr},
        {"its install data a soft link", "root/",
         [](const std::string& root) {
             fs::rename(root + "InstallData", root + "elsewhere");
             fs::create_directory_symlink(root + "elsewhere", root + "InstallData");
         },
         "root/InstallData", L" is a soft link"},
        {"a manifest that is a folder (its readers refuse it)", "root/",
         [](const std::string& root) {
             fs::remove(root + "InstallData/InstallManifest.sqlite");
             fs::create_directory(root + "InstallData/InstallManifest.sqlite");
         },
         "", nullptr},
        {"a file in the DU cache", "root/",
         [](const std::string& root) { std::ofstream(root + "InstallData/InstallCache/notes.txt") << "x"; },
         "", nullptr},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string root = temp.Sub("root") + "/";
        fs::remove_all(root);
        for (const char* folder : {"mine", "group", "sticky"})
            fs::create_directories(temp.Sub(folder));
        fs::create_directories(root + "InstallData/tmp");
        fs::create_directories(root + revision);
        for (const char* manifest : {"InstallManifest.sqlite", "WorkingManifest.sqlite"})
        {
            std::ofstream(root + "InstallData/" + manifest) << "manifest";
            chmod((root + "InstallData/" + manifest).c_str(), 0600);
        }
        row.change(root);
        testsupport::LogCapture log;

        const bool kept = KeepsStateInTrustedFolders(temp.WSub(row.root));

        EXPECT_EQ(row.refused.empty(), kept) << log.Dump();
        if (row.refused.empty())
        {
            EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
            continue;
        }
        const std::wstring why = row.link != nullptr ? temp.WSub(row.refused) + row.link
                                                     : WhyWritableEntryIsRefused(temp.Sub(row.refused));
        EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"The install root " + temp.WSub(row.root) +
                                                             L" cannot hold the engine's state: " + why +
                                                             L". Nothing was changed. "))
            << log.Dump();
        if (row.link == nullptr)
            fs::permissions(temp.Sub(row.refused), fs::perms(0755));
    }
}
} // namespace
