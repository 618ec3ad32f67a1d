/*
 * Checks the removal helpers on real temporary trees: plain removal, removal by moving away first,
 * pruning of empty folders, and the guard that cleans up at the end of a scope. Each test compares
 * the disk with what should be left, and the first two also compare the captured log. Links must
 * never lead a removal out of its tree, which the tests check with a folder outside it.
 */
#include "setuplib/FolderRemoval.h"

#include "FileSystemFixtures.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora_test_folder_removal
{
namespace
{
namespace fs = std::filesystem;
using fstest::Exists;
using fstest::Snapshot;

TEST(FolderRemoval, RemovesFoldersAndFilesWithALogLine)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture capture;
    fstest::MakeSampleTree(temp.Sub("doomed"), "x");
    fstest::MakeSampleTree(temp.Sub("outside"), "keep");
    // This snapshot is the reference for the check after the removal; the link made next leads
    // from the doomed tree to this folder.
    const std::vector<std::string> outside = Snapshot(temp.Sub("outside"));
    fs::create_directory_symlink(temp.Sub("outside"), temp.Sub("doomed/link"));

    EXPECT_TRUE(RemoveFolder(PocoWrapper::Path(temp.WSub("doomed"))));
    EXPECT_FALSE(Exists(temp.Sub("doomed")));
    EXPECT_EQ(outside, Snapshot(temp.Sub("outside"))); // the link's target is untouched
    EXPECT_TRUE(capture.Contains(InstallLog::InfoLevel, L"Removing folder: " + temp.WSub("doomed")));

    temp.WriteFile("file.txt", "x");
    EXPECT_TRUE(RemoveFile(PocoWrapper::Path(temp.WSub("file.txt"))));
    EXPECT_FALSE(Exists(temp.Sub("file.txt")));
    EXPECT_TRUE(capture.Contains(InstallLog::InfoLevel, L"Removing file: " + temp.WSub("file.txt")));

    // Without this the lines of the two removals above would still be there, and the check for an
    // empty log would fail.
    capture.Clear();
    EXPECT_TRUE(RemoveFolder(PocoWrapper::Path(temp.WSub("never"))));
    EXPECT_TRUE(RemoveFile(PocoWrapper::Path(temp.WSub("never.txt"))));
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();

    // A folder is not a file: the removal fails and says so.
    EXPECT_FALSE(RemoveFile(PocoWrapper::Path(temp.WSub("outside"))));
    EXPECT_TRUE(capture.Contains(InstallLog::InfoLevel, L"Exception encountered removing file: "));
    // The refused call must not have deleted anything inside the folder.
    EXPECT_TRUE(Exists(temp.Sub("outside/top.txt")));
}

TEST(FolderRemoval, MoveFolderIntoTakesTheFolderAwayAtOnce)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture capture;
    fstest::MakeSampleTree(temp.Sub("root/old"), "x");
    fs::create_directories(temp.Sub("root/tmp/old")); // the name is taken: "old.1" is used

    EXPECT_TRUE(MoveFolderInto(temp.WSub("root/old"), temp.WSub("root/tmp")));
    EXPECT_FALSE(Exists(temp.Sub("root/old")));
    // The moved folder does not remain as "old.1": it is deleted after the move, and the "old"
    // that was there before survives.
    EXPECT_EQ(std::vector<std::string>{"old/"}, Snapshot(temp.Sub("root/tmp")));

    // Nothing can be moved from a missing source, so the result is false and both paths are
    // logged, the source exactly as it was passed in.
    EXPECT_FALSE(MoveFolderInto(temp.WSub("root/missing/"), temp.WSub("root/tmp")));
    EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, L"Could not move src folder to temp dest folder."));
    EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, L"  Src folder:    " + temp.WSub("root/missing/")));

    fstest::MakeSampleTree(temp.Sub("root/kept"), "x");
    temp.WriteFile("root/blocked", "a file where the scratch folder must go");
    capture.Clear();
    // "blocked" is a file, so no folder can be moved into it; the call reports this and leaves the
    // source tree whole.
    EXPECT_FALSE(MoveFolderInto(temp.WSub("root/kept"), temp.WSub("root/blocked")));
    EXPECT_TRUE(
        capture.Contains(InstallLog::ErrorLevel, L"  Temp dest folder: " + temp.WSub("root/blocked/kept")))
        << capture.Dump();
    EXPECT_TRUE(Exists(temp.Sub("root/kept/a/b/two.txt")));
}

TEST(FolderRemoval, RemoveFolderTreeKeepsOnlyThePathsToFiles)
{
    testsupport::TempFolder temp;
    fs::create_directories(temp.Sub("root/a/b/c"));
    fs::create_directories(temp.Sub("root/a/f"));
    temp.WriteFile("root/a/d/e/file.txt", "keep");
    fs::create_directories(temp.Sub("elsewhere/empty/inner"));
    fs::create_directory_symlink(temp.Sub("elsewhere"), temp.Sub("root/g"));

    // Pruning has to work from the deepest folder up: "b" can go only after "c" has gone. "a"
    // loses "b" and "f" but stays because of "d/e/file.txt".
    RemoveFolderTree(temp.WSub("root"));
    EXPECT_EQ((std::vector<std::string>{"a/", "a/d/", "a/d/e/", "a/d/e/file.txt=keep",
                                        "g->" + temp.Sub("elsewhere")}),
              Snapshot(temp.Sub("root")));
    // The soft link was not followed.
    EXPECT_TRUE(Exists(temp.Sub("elsewhere/empty/inner")));

    // fs::remove deletes the link itself and not its target, which leaves a tree of empty folders
    // for the next call to remove entirely.
    fs::remove(temp.Sub("root/g"));
    fs::remove(temp.Sub("root/a/d/e/file.txt"));
    RemoveFolderTree(temp.WSub("root/"));
    EXPECT_FALSE(Exists(temp.Sub("root")));
    RemoveFolderTree(temp.WSub("root")); // nothing there: nothing happens
}

TEST(FolderRemoval, TempFolderGuardRemovesItsFolder)
{
    testsupport::TempFolder temp;
    {
        // The inner braces end the guard's life before the check; the tree is made after the guard
        // and is removed by its destructor.
        TempFolderGuard guard(temp.WSub("scratch/"));
        fstest::MakeSampleTree(temp.Sub("scratch"), "x");
    }
    EXPECT_FALSE(Exists(temp.Sub("scratch")));
    {
        // The guard does not create its folder, and destroying it with nothing on disk must pass
        // quietly.
        TempFolderGuard guard(temp.WSub("never-made/"));
    }
    EXPECT_FALSE(Exists(temp.Sub("never-made")));
}
} // namespace
} // namespace velmora_test_folder_removal
