/*
 * Checks that SetCurrentDir and GetCurrentDir agree on a real temporary folder, and that a failed
 * change returns false and logs the path with its system error code.
 */
#include "setuplib/CurrentFolder.h"

#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"

#include <gtest/gtest.h>
#include <string>

namespace velmora_test_current_folder
{
namespace
{

TEST(CurrentFolder, SetsAndGetsTheCurrentFolder)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture capture;
    // The current folder belongs to the whole process, so it is kept here and put back at the end.
    const std::wstring original = GetCurrentDir();
    ASSERT_FALSE(original.empty());

    EXPECT_TRUE(SetCurrentDir(temp.WPath()));
    EXPECT_EQ(temp.WPath(), GetCurrentDir());
    EXPECT_FALSE(SetCurrentDir(temp.WSub("missing")));
    // Code 2 is ENOENT, the system's answer for a folder that does not exist.
    EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, L"Failed to change current directory to : " +
                                                             temp.WSub("missing") + L". Error code: 2"))
        << capture.Dump();
    EXPECT_TRUE(SetCurrentDir(original));
}
} // namespace
} // namespace velmora_test_current_folder
