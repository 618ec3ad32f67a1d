/*
 * Checks the path helpers on fixed texts, among them roots, doubled separators and the empty path.
 * ParentFolder is checked with narrow and wide text and gives a parent without a trailing
 * separator, except for the root. ParentOfFolder gives one that ends in a separator.
 */
#include "setuplib/FolderPaths.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>
#include <string>

namespace velmora_test_folder_paths
{
namespace
{
TEST(FolderPaths, ParentFolderOfAnEntryIsTheTextBeforeItsLastName)
{
    struct Row
    {
        const char* path;
        const char* parent;
    };
    // For "/r/InstallData//" the trailing separators are ignored, then the last name and the
    // separator before it go, leaving "/r". Separators alone give "/", and a single name or an
    // empty path gives ".".
    const Row rows[] = {
        {"/r/InstallData/InstallManifest.sqlite", "/r/InstallData"},
        {"/r/InstallData/", "/r"},
        {"/r/InstallData//", "/r"},
        {"/r//InstallData", "/r"},
        {"/file", "/"},
        {"//file", "/"},
        {"/", "/"},
        {"///", "/"},
        {"file", "."},
        {"file/", "."},
        {"", "."},
        {"r/file", "r"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(row.parent, FolderPaths::ParentFolder(std::string(row.path)));
        // The wide text names the same folder.
        const std::string path = row.path;
        const std::string parent = row.parent;
        // Widening character by character is correct because the rows hold only ASCII.
        EXPECT_EQ(std::wstring(parent.begin(), parent.end()),
                  FolderPaths::ParentFolder(std::wstring(path.begin(), path.end())));
    }
}

TEST(FolderPaths, FolderPathsLoseTheirTrailingSeparatorsAndGiveTheirNameAndParent)
{
    EXPECT_EQ(L"/r/tmp", FolderPaths::WithoutTrailingSeparator(L"/r/tmp//"));
    EXPECT_EQ(L"/r/tmp", FolderPaths::WithoutTrailingSeparator(L"/r/tmp"));
    // The root keeps one separator, since dropping it would leave an empty text.
    EXPECT_EQ(L"/", FolderPaths::WithoutTrailingSeparator(L"//"));
    EXPECT_EQ(L"", FolderPaths::WithoutTrailingSeparator(L""));

    EXPECT_EQ(L"tmp", FolderPaths::OwnFolderName(L"/r/InstallData/tmp/"));
    EXPECT_EQ(L"tmp", FolderPaths::OwnFolderName(L"/r/InstallData/tmp"));
    // The root has no name to return, so the call throws.
    EXPECT_THROW(FolderPaths::OwnFolderName(L"/"), Poco::PathSyntaxException);

    EXPECT_EQ(L"/r/InstallData/", FolderPaths::ParentOfFolder(L"/r/InstallData/tmp/"));
    EXPECT_EQ(L"/r/InstallData/", FolderPaths::ParentOfFolder(L"/r/InstallData/tmp"));
    EXPECT_EQ(L"/", FolderPaths::ParentOfFolder(L"/r/"));
}
} // namespace
} // namespace velmora_test_folder_paths
