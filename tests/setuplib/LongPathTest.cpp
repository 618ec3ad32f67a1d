/*
 * Runs AddLongPathPrefix and RemoveLongPathPrefix over a table of drive, server and relative
 * paths. Both turn slashes into backslashes, even where no prefix is involved.
 */
#include "setuplib/LongPath.h"

#include <gtest/gtest.h>

namespace
{
TEST(LongPath, AddAndRemoveTable)
{
    struct Row
    {
        std::string path, prefixed, plain;
    };
    const Row rows[] = {
        {"C:\\a\\b", "\\\\?\\C:\\a\\b", "C:\\a\\b"},
        {"C:/a/b", "\\\\?\\C:\\a\\b", "C:\\a\\b"},
        {"\\\\srv\\share\\x", "\\\\?\\UNC\\srv\\share\\x", "\\\\srv\\share\\x"},
        {"\\\\?\\C:\\a", "\\\\?\\C:\\a", "C:\\a"},
        {"\\\\?\\UNC\\srv\\share\\x", "\\\\?\\UNC\\srv\\share\\x", "\\\\srv\\share\\x"},
        {"sub/file.txt", "sub\\file.txt", "sub\\file.txt"},
        {"\\dir\\name", "\\dir\\name", "\\dir\\name"}, // no drive, no server: not prefixed
        {"C:\\", "\\\\?\\C:\\", "C:\\"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE("path " + row.path);
        // Adding to a path that already has the prefix must leave it unchanged, as the two rows
        // that start with it show.
        EXPECT_EQ(row.prefixed, AddLongPathPrefix(row.path));
        EXPECT_EQ(row.plain, RemoveLongPathPrefix(row.path));
        EXPECT_EQ(row.plain, RemoveLongPathPrefix(AddLongPathPrefix(row.path)));
    }
}
} // namespace
