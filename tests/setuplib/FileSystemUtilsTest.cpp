/*
 * Exercises the file and folder helpers on real temporary trees, with a fake volume where the free
 * space must be exact. Most tests build a tree, call a helper, and compare what is left on disk
 * and in the captured log. Failures show as false or an empty name, except in CopyIntoFolder,
 * which throws. Several tests build on their own earlier steps, so the order of the calls inside
 * them matters.
 */
#include "setuplib/FileSystemUtils.h"

#include "FileSystemFixtures.h"
#include "setuplib/StringConversion.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"

#include <Poco/Exception.h>
#include <boost/make_shared.hpp>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace velmora_test_file_system_utils
{
namespace
{
namespace fs = std::filesystem;
using fstest::Exists;
using fstest::Snapshot;

TEST(FileSystemUtils, SetsAndGetsTheCurrentFolder)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture capture;
    // The current folder belongs to the whole process, so it is kept here and restored at the end;
    // otherwise later tests would start in a temporary folder.
    const std::wstring original = GetCurrentDir();
    ASSERT_FALSE(original.empty());

    EXPECT_TRUE(SetCurrentDir(temp.WPath()));
    EXPECT_EQ(temp.WPath(), GetCurrentDir());
    EXPECT_FALSE(SetCurrentDir(temp.WSub("missing")));
    EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, L"Failed to change current directory to : " +
                                                             temp.WSub("missing") + L". Error code: 2"))
        << capture.Dump();
    EXPECT_TRUE(SetCurrentDir(original));
}

TEST(FileSystemUtils, ComparesFreeSpaceOfThePathsFolder)
{
    const auto volume = boost::make_shared<fstest::FakeVolumeInfo>();
    volume->m_available = 5000000;
    // The test keeps its own pointer to the fake, so it can change the answers and read the
    // recorded questions while the override is in place.
    testsupport::ScopedOverride scoped(SetVolumeInfo, volume);

    // Space equal to the request is enough: 5000000 of 5000000 passes and one byte more fails.
    EXPECT_TRUE(HasEnoughDiskSpace(L"/logs/velmora.log", 5000000));
    EXPECT_FALSE(HasEnoughDiskSpace(L"/logs/velmora.log", 5000001));
    EXPECT_TRUE(HasEnoughDiskSpace(L"/logs/sub/", 0));
    // The volume is asked about the folder part of the path with its slash kept; a path that ends
    // in a slash is its own folder.
    EXPECT_EQ((std::vector<std::string>{"/logs/", "/logs/", "/logs/sub/"}), volume->m_asked);

    volume->m_answer = false;
    // The fake still reports 5000000 bytes and the request is for 0, so the false comes from the
    // failed query and not from the amount.
    EXPECT_FALSE(HasEnoughDiskSpace(L"/logs/velmora.log", 0));
}

TEST(FileSystemUtils, AsksTheRealVolumeOfAnExistingFolder)
{
    testsupport::TempFolder temp;
    EXPECT_TRUE(HasEnoughDiskSpace(temp.WSub("file.txt"), 1));
    // A request for 0 bytes cannot fail for lack of space, so the false comes from the folder
    // "missing" not being there.
    EXPECT_FALSE(HasEnoughDiskSpace(temp.WSub("missing/file.txt"), 0));
    // A path not made yet is judged by the folder it would be made in.
    EXPECT_EQ(IsOnFixedDrive(temp.WPath()), IsOnFixedDrive(temp.WSub("not/made/yet")));
}

TEST(FileSystemUtils, RemovesFoldersAndFilesWithALogLine)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture capture;
    fstest::MakeSampleTree(temp.Sub("doomed"), "x");
    fstest::MakeSampleTree(temp.Sub("outside"), "keep");
    // Taken before the removal, so that a deletion that went through the link would show up as a
    // difference.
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

    // The earlier lines must go first: the next checks show that removing something absent counts
    // as success and logs nothing.
    capture.Clear();
    EXPECT_TRUE(RemoveFolder(PocoWrapper::Path(temp.WSub("never"))));
    EXPECT_TRUE(RemoveFile(PocoWrapper::Path(temp.WSub("never.txt"))));
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();

    // A folder is not a file: the removal fails and says so.
    EXPECT_FALSE(RemoveFile(PocoWrapper::Path(temp.WSub("outside"))));
    EXPECT_TRUE(capture.Contains(InstallLog::InfoLevel, L"Exception encountered removing file: "));
    EXPECT_TRUE(Exists(temp.Sub("outside/top.txt")));
}

TEST(FileSystemUtils, FindsTheFirstFreeName)
{
    // One row: what the folder already holds, the base and extension asked for, and the name
    // expected back. An empty extension means that no dot is added after the base.
    struct Case
    {
        const char* name;
        std::vector<std::string> existing;
        std::wstring base;
        std::wstring extension;
        std::string expected;
    };
    const Case cases[] = {
        {"free base", {}, L"log", L"", "log"},
        {"numbered after the base", {"log", "log.1"}, L"log", L"", "log.2"},
        {"number before the extension", {"log.txt"}, L"log", L"txt", "log.1.txt"},
        {"a gap is reused", {"log", "log.2"}, L"log", L"", "log.1"},
        {"folders count as taken", {"cache/"}, L"cache", L"", "cache.1"},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder temp;
        for (const std::string& name : row.existing)
        {
            // A trailing slash in the row makes a folder; other names become empty files.
            if (name.back() == '/')
                fs::create_directories(temp.Sub("dir/" + name));
            else
                temp.WriteFile("dir/" + name, "");
        }
        // Needed for the row with nothing in it; for the others the folder is already there and
        // the call does nothing.
        fs::create_directories(temp.Sub("dir"));
        EXPECT_EQ(temp.WSub("dir/") + ToWideString(row.expected),
                  GetUniqueName(temp.WSub("dir"), row.base, row.extension));
        // The second call gives the same name as the first, so a returned name is neither created
        // nor reserved, and a trailing slash on the folder makes no difference.
        EXPECT_EQ(temp.WSub("dir/") + ToWideString(row.expected),
                  GetUniqueName(temp.WSub("dir/"), row.base, row.extension));
    }
}

TEST(FileSystemUtils, UniqueNameGivesUpAfterABoundedSearch)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture capture;
    fs::create_directories(temp.Sub("full"));
    std::ofstream(temp.Sub("full/log"));
    // The plain name counts as the first try, so the numbers stop one short of the limit. With a
    // limit of 3, the candidates would be log, log.1 and log.2.
    for (int n = 1; n < MaxUniqueNameTries; ++n)
        std::ofstream(temp.Sub("full/log." + std::to_string(n)));
    EXPECT_EQ(L"", GetUniqueName(temp.WSub("full"), L"log", L""));
    EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, L"GetUniqueName: no free name for log"))
        << capture.Dump();
    // The sibling search is bounded too, and plain files block a name even though the trailing
    // slash asks for a folder.
    EXPECT_EQ(L"", GetUniqueSiblingName(temp.WSub("full/log/")));

    // Freeing only the last candidate shows that the search really reaches it; an error of one in
    // the bound would return an empty name here.
    const std::string last = "full/log." + std::to_string(MaxUniqueNameTries - 1);
    fs::remove(temp.Sub(last));
    EXPECT_EQ(temp.WSub(last), GetUniqueName(temp.WSub("full"), L"log", L""));
}

TEST(FileSystemUtils, FindsAFreeSiblingAndAFreeTempName)
{
    testsupport::TempFolder temp;
    // A free path comes back unchanged, with its trailing slash if it had one.
    EXPECT_EQ(temp.WSub("absent/"), GetUniqueSiblingName(temp.WSub("absent/")));
    EXPECT_EQ(temp.WSub("absent.txt"), GetUniqueSiblingName(temp.WSub("absent.txt")));

    fs::create_directories(temp.Sub("engine"));
    temp.WriteFile("notes.txt", "");
    // For a folder the number goes before the trailing slash, for a file before the extension.
    EXPECT_EQ(temp.WSub("engine.1/"), GetUniqueSiblingName(temp.WSub("engine/")));
    EXPECT_EQ(temp.WSub("notes.1.txt"), GetUniqueSiblingName(temp.WSub("notes.txt")));

    // The system's temporary folder is the test's own (TMPDIR).
    temp.WriteFile("tmp/QYX_setup.tmp", "");
    EXPECT_EQ(temp.WSub("tmp/QYX_setup.1.tmp"), GetUniqueTempName(L"QYX_setup", L"tmp"));
}

TEST(FileSystemUtils, MoveFolderIntoTakesTheFolderAwayAtOnce)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture capture;
    fstest::MakeSampleTree(temp.Sub("root/old"), "x");
    fs::create_directories(temp.Sub("root/tmp/old")); // the name is taken: "old.1" is used

    EXPECT_TRUE(MoveFolderInto(temp.WSub("root/old"), temp.WSub("root/tmp")));
    EXPECT_FALSE(Exists(temp.Sub("root/old")));
    // Only the earlier, empty "old" is left, so the moved folder was deleted after its move and
    // the folder that held the name was not touched.
    EXPECT_EQ(std::vector<std::string>{"old/"}, Snapshot(temp.Sub("root/tmp")));

    // A missing source is a failure here, whereas RemoveFolder treats an absent folder as success.
    EXPECT_FALSE(MoveFolderInto(temp.WSub("root/missing/"), temp.WSub("root/tmp")));
    EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, L"Could not move src folder to temp dest folder."));
    EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, L"  Src folder:    " + temp.WSub("root/missing/")));

    fstest::MakeSampleTree(temp.Sub("root/kept"), "x");
    temp.WriteFile("root/blocked", "a file where the scratch folder must go");
    capture.Clear();
    EXPECT_FALSE(MoveFolderInto(temp.WSub("root/kept"), temp.WSub("root/blocked")));
    // The logged destination is the scratch folder joined with the source folder's own name.
    EXPECT_TRUE(
        capture.Contains(InstallLog::ErrorLevel, L"  Temp dest folder: " + temp.WSub("root/blocked/kept")))
        << capture.Dump();
    // A move that fails must leave the source tree in place, down to its deepest file.
    EXPECT_TRUE(Exists(temp.Sub("root/kept/a/b/two.txt")));
}

TEST(FileSystemUtils, RemoveFolderTreeKeepsOnlyThePathsToFiles)
{
    testsupport::TempFolder temp;
    fs::create_directories(temp.Sub("root/a/b/c"));
    fs::create_directories(temp.Sub("root/a/f"));
    temp.WriteFile("root/a/d/e/file.txt", "keep");
    fs::create_directories(temp.Sub("elsewhere/empty/inner"));
    fs::create_directory_symlink(temp.Sub("elsewhere"), temp.Sub("root/g"));

    // "b" holds only the empty "c", so both go, and so does "f". "a", "d" and "e" stay because
    // they lead to file.txt, and the link "g" stays as an entry of its own.
    RemoveFolderTree(temp.WSub("root"));
    EXPECT_EQ((std::vector<std::string>{"a/", "a/d/", "a/d/e/", "a/d/e/file.txt=keep",
                                        "g->" + temp.Sub("elsewhere")}),
              Snapshot(temp.Sub("root")));
    // The soft link was not followed.
    EXPECT_TRUE(Exists(temp.Sub("elsewhere/empty/inner")));

    fs::remove(temp.Sub("root/g"));
    fs::remove(temp.Sub("root/a/d/e/file.txt"));
    // With the link and the file gone only empty folders are left, so the root itself is removed
    // as well.
    RemoveFolderTree(temp.WSub("root/"));
    EXPECT_FALSE(Exists(temp.Sub("root")));
    RemoveFolderTree(temp.WSub("root")); // nothing there: nothing happens
}

TEST(FileSystemUtils, TempFolderGuardRemovesItsFolder)
{
    testsupport::TempFolder temp;
    {
        // The guard is given a path that does not exist yet; the tree is made afterwards, and
        // leaving the scope removes it with its contents.
        TempFolderGuard guard(temp.WSub("scratch/"));
        fstest::MakeSampleTree(temp.Sub("scratch"), "x");
    }
    EXPECT_FALSE(Exists(temp.Sub("scratch")));
    {
        // Nothing is made at this path, so the destructor has to cope with an absent folder.
        TempFolderGuard guard(temp.WSub("never-made/"));
    }
    EXPECT_FALSE(Exists(temp.Sub("never-made")));
}
// EntryStepsTest.cpp runs the same steps through setuplib/EntrySteps.h, so a change in what
// CopyIntoFolder does has to be reflected in both tests.
TEST(FileSystemUtils, CopyIntoFolderReplacesFilesMergesFoldersAndCanDropOthersWriteBits)
{
    testsupport::TempFolder temp;
    temp.WriteFile("from/file", "new");
    temp.WriteFile("from/tree/inner", "inner");
    // The target is relative, so the copied link points to the "file" beside it in the destination
    // and not back into "from".
    fs::create_symlink("file", temp.Sub("from/link"));
    fs::permissions(temp.Sub("from/file"), fs::perms(0775));
    fs::permissions(temp.Sub("from/tree"), fs::perms(0777));
    temp.WriteFile("to/file", "old");
    temp.WriteFile("to/tree/kept", "kept");

    // "to" already holds "file" and "tree": the file's text is replaced, while the folder gains
    // "inner" and keeps "kept".
    for (const char* entry : {"file", "tree", "link"})
        CopyIntoFolder(temp.WSub(std::string("from/") + entry), temp.WSub("to/"),
                       CopiedPermissions::AsSource);
    EXPECT_EQ(
        (std::vector<std::string>{"file=new", "link->file", "tree/", "tree/inner=inner", "tree/kept=kept"}),
        Snapshot(temp.Sub("to")));
    EXPECT_EQ(fs::perms(0775), fs::status(temp.Sub("to/file")).permissions());
    // A folder merged into keeps its own mode.
    EXPECT_NE(fs::perms(0777), fs::status(temp.Sub("to/tree")).permissions());

    fs::create_directories(temp.Sub("program"));
    CopyIntoFolder(temp.WSub("from/file"), temp.WSub("program"), CopiedPermissions::NotWritableByOthers);
    CopyIntoFolder(temp.WSub("from/tree"), temp.WSub("program"), CopiedPermissions::NotWritableByOthers);
    // The tree's 0777 ends as 0755 here because "program" has no "tree" yet; the folder is new and
    // takes its mode from the source, less the write bits of group and others.
    EXPECT_EQ(fs::perms(0755), fs::status(temp.Sub("program/file")).permissions());
    EXPECT_EQ(fs::perms(0755), fs::status(temp.Sub("program/tree")).permissions());

    EXPECT_THROW(CopyIntoFolder(temp.WSub("from/missing"), temp.WSub("to"), CopiedPermissions::AsSource),
                 Poco::FileNotFoundException);
    EXPECT_THROW(CopyIntoFolder(temp.WSub("from/file"), temp.WSub("nowhere"), CopiedPermissions::AsSource),
                 Poco::FileNotFoundException);
}

} // namespace
} // namespace velmora_test_file_system_utils
