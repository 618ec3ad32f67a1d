/*
 * Checks the free-space and fixed-drive questions, first against a fake volume that records the
 * folders it is asked about, then against the real file system.
 */
#include "setuplib/VolumeChecks.h"

#include "FileSystemFixtures.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora_test_volume_checks
{
namespace
{

TEST(VolumeChecks, ComparesFreeSpaceOfThePathsFolder)
{
    const auto volume = boost::make_shared<fstest::FakeVolumeInfo>();
    volume->m_available = 5000000;
    testsupport::ScopedOverride scoped(SetVolumeInfo, volume);

    // Equality is enough: with 5000000 available a request for 5000000 passes and one for 5000001
    // fails.
    EXPECT_TRUE(HasEnoughDiskSpace(L"/logs/velmora.log", 5000000));
    EXPECT_FALSE(HasEnoughDiskSpace(L"/logs/velmora.log", 5000001));
    EXPECT_TRUE(HasEnoughDiskSpace(L"/logs/sub/", 0));
    // The file name is cut off before the volume is asked, while a path ending in a slash stays
    // whole.
    EXPECT_EQ((std::vector<std::string>{"/logs/", "/logs/", "/logs/sub/"}), volume->m_asked);

    volume->m_answer = false;
    EXPECT_FALSE(HasEnoughDiskSpace(L"/logs/velmora.log", 0));
}

TEST(VolumeChecks, AsksTheRealVolumeOfAnExistingFolder)
{
    testsupport::TempFolder temp;
    EXPECT_TRUE(HasEnoughDiskSpace(temp.WSub("file.txt"), 1));
    // A missing folder fails even a request for 0.
    EXPECT_FALSE(HasEnoughDiskSpace(temp.WSub("missing/file.txt"), 0));
    // A path not made yet is judged by the folder it would be made in.
    EXPECT_EQ(IsOnFixedDrive(temp.WPath()), IsOnFixedDrive(temp.WSub("not/made/yet")));
}
} // namespace
} // namespace velmora_test_volume_checks
