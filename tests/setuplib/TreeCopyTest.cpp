#include "setuplib/detail/TreeCopy.h"

#include "FileSystemFixtures.h"
#include "support/platform/TempFolder.h"

#include <Poco/Exception.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace velmora_test_tree_copy
{
namespace
{
namespace fs = std::filesystem;
using fstest::Snapshot;

mode_t ModeOf(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
    return st.st_mode & 07777;
}

TEST(TreeCopy, OverlayReplacesSameNamedEntriesAndKeepsTheOthers)
{
    testsupport::TempFolder temp;
    fstest::MakeSampleTree(temp.Sub("target"), "old");
    temp.WriteFile("target/a/kept.txt", "kept");
    fs::create_directory_symlink("a", temp.Sub("target/link"));
    temp.WriteFile("source/a/one.txt", "new one");
    temp.WriteFile("source/a/c/three.txt", "new three");
    temp.WriteFile("source/added.txt", "added");
    fs::create_directory_symlink("a/b", temp.Sub("source/link"));
    chmod(temp.Sub("source/a/one.txt").c_str(), 0751);
    chmod(temp.Sub("source/a").c_str(), 0700);
    chmod(temp.Sub("target/a").c_str(), 0750);

    OverlayFolderTree(temp.Sub("source"), temp.Sub("target"));

    EXPECT_EQ((std::vector<std::string>{"a/", "a/b/", "a/b/two.txt=old two", "a/c/",
                                        "a/c/three.txt=new three", "a/kept.txt=kept", "a/one.txt=new one",
                                        "added.txt=added", "link->a/b", "top.txt=old top"}),
              Snapshot(temp.Sub("target")));
    EXPECT_EQ(0751u, ModeOf(temp.Sub("target/a/one.txt")));
    // A merged folder keeps the target's mode.
    EXPECT_EQ(0750u, ModeOf(temp.Sub("target/a")));
}

TEST(TreeCopy, OverlayRefusesToReplaceAFolderByAFileOrAFileByAFolder)
{
    struct Case
    {
        const char* name;
        const char* sourceFile; // written in the source; the target holds the other kind
        const char* targetFile;
    } cases[] = {
        {"a file where the target has a folder", "a", "a/inside.txt"},
        {"a folder where the target has a file", "a/inside.txt", "a"},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder temp;
        temp.WriteFile(std::string("source/") + row.sourceFile, "new");
        temp.WriteFile(std::string("target/") + row.targetFile, "old");
        const std::vector<std::string> before = Snapshot(temp.Sub("target"));

        EXPECT_THROW(OverlayFolderTree(temp.Sub("source"), temp.Sub("target")), Poco::FileException);
        EXPECT_EQ(before, Snapshot(temp.Sub("target")));
    }
}
} // namespace
} // namespace velmora_test_tree_copy
