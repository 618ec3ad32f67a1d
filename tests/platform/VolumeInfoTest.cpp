#include "platform/VolumeInfo.h"

#include "support/platform/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace
{
std::string MountPointOf(const std::string& path)
{
    std::string mountPoint;
    EXPECT_TRUE(GetVolumeInfo()->GetMountPoint(path, mountPoint)) << path;
    return mountPoint;
}

TEST(VolumeInfo, NamesTheMountPointThatHoldsAPathAsTheMachineHasIt)
{
    testsupport::TempFolder temp;
    EXPECT_EQ("/", MountPointOf("/"));
    EXPECT_EQ("/proc", MountPointOf("/proc/self/status"));

    const std::string holder = MountPointOf(temp.Path());
    EXPECT_EQ(0u, temp.Path().find(holder == "/" ? "/" : holder + "/")) << holder;
    // A folder not made yet is judged by its nearest existing parent.
    EXPECT_EQ(holder, MountPointOf(temp.Sub("install/not/made/yet")));
    // A soft link counts where it leads.
    std::filesystem::create_directory_symlink("/proc/self", temp.Sub("link"));
    EXPECT_EQ("/proc", MountPointOf(temp.Sub("link/status")));
}
} // namespace
