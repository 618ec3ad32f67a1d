/*
 * Checks ChecksumFile on a readable file, a missing path, a folder and a named pipe, comparing
 * either the checksum line or the exact reason text.
 */
#include "setuplib/FileChecksum.h"

#include "setuplib/StringConversion.h"
#include "support/platform/TempFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace velmora_test_file_checksum
{
namespace
{
TEST(FileChecksum, ReadsAFileThroughTheSeamAndSaysWhyOneCannotBeRead)
{
    testsupport::TempFolder temp;
    Trust::FileChecksum checksum;
    std::wstring reason;
    ASSERT_TRUE(ChecksumFile(ToWideString(temp.WriteFile("f", "123456789")), checksum, reason));
    // The line holds the checksum, the size in bytes (9 for the nine digits) and the name passed
    // in.
    EXPECT_EQ("930766865 9 f", Trust::ChecksumLine(checksum, "f"));

    EXPECT_FALSE(ChecksumFile(temp.WSub("missing"), checksum, reason));
    EXPECT_EQ(temp.WSub("missing") + L": No such file or directory", reason);
    EXPECT_FALSE(ChecksumFile(temp.WPath(), checksum, reason));
    EXPECT_EQ(temp.WPath() + L" is not a regular file", reason);
    // A named pipe is not waited on.
    ASSERT_EQ(0, ::mkfifo(temp.Sub("pipe").c_str(), 0600));
    // A plain blocking open of a pipe for reading waits until a writer appears, which would hang
    // the test here.
    EXPECT_FALSE(ChecksumFile(temp.WSub("pipe"), checksum, reason));
    EXPECT_EQ(temp.WSub("pipe") + L" is not a regular file", reason);
}
} // namespace
} // namespace velmora_test_file_checksum
