#include "velmora/main/InstallDataFolder.h"

#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "setuplib/StringConversion.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace velmora_test_install_data_folder
{
namespace
{
namespace fs = std::filesystem;
typedef std::vector<std::string> Strings;

mode_t ModeOf(const std::string& path)
{
    struct stat status = {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

/// The names below the folder, "name/" for a folder.
Strings Below(const std::string& folder)
{
    Strings names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        names.push_back(entry.path().string().substr(folder.size()) + (entry.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

// The root's missing folders, the install-data folder and its mark get the engine's modes
// whatever the umask; an install-data folder an earlier engine made gets its mark; what
// cannot be made is named.
TEST(InstallDataFolder, MakesTheRootAndMarksItsInstallDataWithTheEnginesModes)
{
    testsupport::TempFolder temp;
    const std::string root = temp.Sub("new/root") + "/";
    const mode_t old = ::umask(077);
    EXPECT_TRUE(MakeInstallDataFolder(ToWideString(root)));
    ::umask(old);
    EXPECT_EQ(0755u, ModeOf(temp.Sub("new")));
    EXPECT_EQ(0755u, ModeOf(root));
    EXPECT_EQ(0755u, ModeOf(root + "InstallData"));
    EXPECT_EQ(0644u, ModeOf(root + "InstallData/.velmora-install-data"));
    EXPECT_TRUE(HoldsInstallDataMark(ToWideString(root)));

    // An earlier engine's root: its install data gets the mark, nothing else changes.
    const std::string earlier = temp.Sub("earlier") + "/";
    temp.WriteFile("earlier/InstallData/InstallManifest.sqlite", "manifest");
    EXPECT_FALSE(HoldsInstallDataMark(ToWideString(earlier)));
    EXPECT_TRUE(MakeInstallDataFolder(ToWideString(earlier)));
    EXPECT_EQ((Strings{".velmora-install-data", "InstallManifest.sqlite"}), Below(earlier + "InstallData/"));

    // A file where the install data goes.
    const std::string blocked = temp.Sub("blocked") + "/";
    temp.WriteFile("blocked/InstallData", "a file");
    testsupport::LogCapture log;
    EXPECT_FALSE(MakeInstallDataFolder(ToWideString(blocked)));
    EXPECT_TRUE(
        log.Contains(InstallLog::ErrorLevel, L"Could not make " + ToWideString(blocked) + L"InstallData/"))
        << log.Dump();
    EXPECT_EQ("a file", testsupport::ReadFile(blocked + "InstallData"));
}

// The install data and the launcher go with the mark last: while the launcher cannot be
// removed, the mark stays beside it and says the remains are the engine's; the next
// removal takes the rest.
TEST(InstallDataFolder, RemovesTheMarkOnlyOnceTheLauncherIsGone)
{
    testsupport::TempFolder temp;
    const std::string root = temp.Sub("root") + "/";
    ASSERT_TRUE(MakeInstallDataFolder(ToWideString(root)));
    temp.WriteFile("root/InstallData/InstallCache/a/1/seed.xml", "seed");
    temp.WriteFile("root/InstallData/InstallManifest.sqlite", "manifest");
    temp.WriteFile("root/setup", "#!/bin/sh\n");
    temp.WriteFile("root/mine.txt", "the user's");
    {
        const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
        faults->FailCallOn("root/setup", Platform::FileOperation::Remove, 1, EIO);
        testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                                   faults);
        EXPECT_FALSE(RemoveInstallDataAndLauncher(ToWideString(root)));
    }
    EXPECT_EQ((Strings{"InstallData/", "InstallData/.velmora-install-data", "mine.txt", "setup"}),
              Below(root));

    EXPECT_TRUE(RemoveInstallDataAndLauncher(ToWideString(root)));
    EXPECT_EQ((Strings{"mine.txt"}), Below(root));
}
} // namespace
} // namespace velmora_test_install_data_folder
