/*
 * Runs the file wrapper against real entries in a temporary folder and checks two things together:
 * the answer it returns and the lines it logs. Failures come from real conditions, such as a link
 * loop, a file used as a folder or a locked folder, and in one test from a file system that fails
 * a chosen call. Setup comes before the log capture starts, so the captured lines belong to the
 * calls under test. Expected failures show up as a return value plus three log lines, not as an
 * exception reaching the caller.
 */
#include "PocoWrapper/File.h"

#include "platform/IFileSystem.h"
#include "setuplib/FolderRemoval.h"
#include "setuplib/StringConversion.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/LogCapture.h"
#include "support/platform/OrdinaryUser.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"

#include <boost/make_shared.hpp>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A symbolic link that points at itself: every stat of it fails with ELOOP.
std::wstring MakeSymlinkLoop(const testsupport::TempFolder& folder)
{
    const std::string link = folder.Sub("loop");
    // Creating the link works although its target is the link itself, because symlink() stores the
    // target text without resolving it.
    EXPECT_EQ(0, symlink(link.c_str(), link.c_str()));
    return folder.WSub("loop");
}

TEST(PocoWrapperFile, PathComesBackAsGivenWithoutPrefix)
{
    EXPECT_EQ(L"/a/Ä/b", PocoWrapper::File(L"/a/Ä/b").path());
    // The Poco base class holds the same path as narrow UTF-8 text, so code that takes a
    // Poco::File sees the same entry.
    EXPECT_EQ("/a/Ä/b", static_cast<const Poco::File&>(PocoWrapper::File(L"/a/Ä/b")).path());
    EXPECT_EQ(L"sub/file.txt", PocoWrapper::File(L"sub/file.txt").path());
    EXPECT_EQ(L"/a/b", PocoWrapper::File(L"/a/b/").path()); // Poco drops a trailing "/"
    EXPECT_EQ(L"/a/b", PocoWrapper::File(PocoWrapper::Path(L"/a/b/")).path());
}

TEST(PocoWrapperFile, QueriesOnPlainEntries)
{
    testsupport::TempFolder folder;
    folder.WriteFile("dir/file.txt", "x");
    testsupport::LogCapture capture;

    PocoWrapper::File file(folder.WSub("dir/file.txt"));
    PocoWrapper::File dir(folder.WSub("dir"));
    // Both the entry and its parent are absent, which is an ordinary "no" for all three queries
    // and must leave the log empty.
    PocoWrapper::File missing(folder.WSub("missing/deeper"));
    EXPECT_TRUE(file.exists());
    EXPECT_TRUE(file.isFile());
    EXPECT_FALSE(file.isDirectory());
    EXPECT_TRUE(dir.isDirectory());
    EXPECT_FALSE(dir.isFile());
    EXPECT_FALSE(missing.exists());
    EXPECT_FALSE(missing.isFile());
    EXPECT_FALSE(missing.isDirectory());
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
}

TEST(PocoWrapperFile, FailingQueriesLogAndAnswerTheirDefaults)
{
    testsupport::TempFolder folder;
    folder.WriteFile("file.txt", "x");
    const std::wstring loop = MakeSymlinkLoop(folder);
    // Looking up a name below a regular file fails with ENOTDIR. The queries treat this
    // differently: isDirectory() logs it and answers false, while exists() answers false without a
    // line, as the end of this test shows.
    const std::wstring underFile = folder.WSub("file.txt/sub"); // a file where a folder is expected

    struct Row
    {
        std::wstring path;
        // A lambda without captures converts to this plain function pointer, so one loop can run
        // different queries.
        bool (*query)(const PocoWrapper::File&);
        bool expected;
        std::wstring line;
    };
    const Row rows[] = {
        {loop, [](const PocoWrapper::File& f) { return f.isFile(); }, false,
         L"Poco exception caught in File::isFile"},
        {loop, [](const PocoWrapper::File& f) { return f.isDirectory(); }, false,
         L"Poco exception caught in File::isDirectory"},
        {underFile, [](const PocoWrapper::File& f) { return f.isDirectory(); }, false,
         L"Poco exception caught in File::isDirectory"},
        // A path that cannot be examined counts as present.
        {L"", [](const PocoWrapper::File& f) { return f.exists(); }, true,
         L"Poco exception caught in File::exists()"},
        {loop, [](const PocoWrapper::File& f) { return f.exists(); }, true,
         L"Poco exception caught in File::exists()"},
        {loop + L"/sub", [](const PocoWrapper::File& f) { return f.exists(); }, true,
         L"Poco exception caught in File::exists()"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "path '" << row.path << "' line " << row.line);
        // A new capture per row keeps the count of three lines tied to a single query.
        testsupport::LogCapture capture;
        EXPECT_EQ(row.expected, row.query(PocoWrapper::File(row.path)));
        const std::vector<std::wstring> lines = capture.Lines(4);
        // This has to be an ASSERT, because the checks below index the lines and would read past
        // the end if fewer had arrived.
        ASSERT_EQ(3u, lines.size()) << capture.Dump();
        EXPECT_EQ(row.line, lines[0]);
        // find() returning 0 means the line starts with this text. The rest is left open because
        // the exception class differs with the cause.
        EXPECT_EQ(0u, lines[1].find(L"Class name:   Poco::")) << capture.Dump();
        EXPECT_EQ(0u, lines[2].find(L"Display text: ")) << capture.Dump();
    }
    // Only "no such entry" and "not a folder" on the way mean absent, without a line.
    testsupport::LogCapture capture;
    EXPECT_FALSE(PocoWrapper::File(folder.WSub("missing/deeper")).exists());
    EXPECT_FALSE(PocoWrapper::File(underFile).exists());
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
}

TEST(PocoWrapperFile, PathUnderAFolderThatCannotBeSearchedCountsAsPresent)
{
    testsupport::TempFolder folder;
    const std::string own = testsupport::MakeFolderForOrdinaryUser(folder, "user");
    // The work runs as an ordinary user because root passes permission checks, and a folder with
    // mode 0 would not stop it. The lambda reports through its text: empty means all steps held,
    // anything else names the step that failed.
    const std::string answer = testsupport::RunAsOrdinaryUser([&own] {
        const std::string locked = own + "/locked";
        // The inner folder must be made before the mode drops to 0, since nothing can be created
        // in the locked folder afterwards.
        if (mkdir(locked.c_str(), 0700) != 0 || mkdir((locked + "/inner").c_str(), 0700) != 0 ||
            chmod(locked.c_str(), 0) != 0)
            return std::string("cannot arrange the locked folder");
        testsupport::LogCapture capture;
        // The result is stored and judged later, so that no early return can skip the chmod that
        // unlocks the folder.
        const bool present = PocoWrapper::File(ToWideString(locked + "/inner")).exists();
        // The folder is still there, so its removal cannot have worked.
        const bool removed = RemoveFolder(PocoWrapper::Path(ToWideString(locked + "/inner")));
        // Search permission comes back before the verdicts below return, otherwise the leftover
        // tree could not be entered for removal.
        chmod(locked.c_str(), 0700);
        if (!present)
            return std::string("exists() answered false under a folder that cannot be searched");
        if (removed)
            return std::string("RemoveFolder reported success for a folder it could not reach");
        if (!capture.Contains(4, L"Poco exception caught in File::exists()"))
            return "no line about the failed test: " + capture.Dump();
        return std::string();
    });
    EXPECT_EQ("", answer);
}

TEST(PocoWrapperFile, CreateDirectoriesMakesParentsAndReportsFailure)
{
    testsupport::TempFolder folder;
    folder.WriteFile("file.txt", "x");
    testsupport::LogCapture capture;

    PocoWrapper::File deep(folder.WSub("a/b/c"));
    EXPECT_TRUE(deep.createDirectories());
    EXPECT_TRUE(deep.isDirectory());
    // A folder that exists already counts as success, so callers can repeat the call without
    // testing first.
    EXPECT_TRUE(deep.createDirectories()); // already there
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();

    PocoWrapper::File blocked(folder.WSub("file.txt/sub"));
    EXPECT_FALSE(blocked.createDirectories());
    EXPECT_EQ(L"Poco exception caught in File::createDirectories", capture.Lines(4).at(0));
    EXPECT_EQ(3u, capture.Lines(4).size()) << capture.Dump();
}

TEST(PocoWrapperFile, CreateDirectoriesMakesEachFolderThroughTheFileSeamWithoutFlushing)
{
    testsupport::TempFolder folder;
    const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
    testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                               faults);
    // The second folder creation fails as if the disk were full. For a/b/c that means "a" is made,
    // "b" fails and "c" is not reached, so the partial result stays on disk.
    faults->FailCall(Platform::FileOperation::MakeFolder, 2, ENOSPC);
    testsupport::LogCapture capture;

    EXPECT_FALSE(PocoWrapper::File(folder.WSub("a/b/c")).createDirectories());
    EXPECT_TRUE(PocoWrapper::File(folder.WSub("a")).isDirectory());
    EXPECT_FALSE(PocoWrapper::File(folder.WSub("a/b")).exists());
    EXPECT_EQ(L"Poco exception caught in File::createDirectories", capture.Lines(4).at(0));

    // The failure was bound to call number two, so a repeat succeeds and continues from the "a"
    // that was left behind.
    EXPECT_TRUE(PocoWrapper::File(folder.WSub("a/b/c")).createDirectories());
    EXPECT_TRUE(PocoWrapper::File(folder.WSub("a/b/c")).isDirectory());
    // The first run made two calls, "a" and the failing "b". The second run made two more, "b" and
    // "c", and none for the existing "a", which gives 4.
    EXPECT_EQ(4, faults->Calls(Platform::FileOperation::MakeFolder));
    EXPECT_EQ(0, faults->Calls(Platform::FileOperation::Flush));
}

TEST(PocoWrapperFile, ListAppendsSortedNames)
{
    testsupport::TempFolder folder;
    // The names are created out of order and differ in case, so the expected order has to come
    // from sorting. Plain code order would give A, C, a, b.txt, ä; the list instead ignores case
    // first and puts "A" before "a".
    for (const char* name : {"b.txt", "a", "C", "A", "ä"})
        folder.WriteFile(std::string("dir/") + name, "");
    std::vector<std::wstring> names = {L"earlier"};
    EXPECT_TRUE(PocoWrapper::File(folder.WSub("dir")).list(names));
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ((std::vector<std::wstring>{L"earlier", L"A", L"a", L"b.txt", L"C", L"ä"}), names);

    std::vector<PocoWrapper::File> files = {PocoWrapper::File(L"/earlier")};
    EXPECT_TRUE(PocoWrapper::File(folder.WSub("dir")).list(files));
    // One entry was there before and five are appended, so index 3 is b.txt and index 5 is ä.
    ASSERT_EQ(6u, files.size());
    EXPECT_EQ(L"/earlier", files[0].path());
    EXPECT_EQ(folder.WSub("dir/A"), files[1].path());
    EXPECT_EQ(folder.WSub("dir/ä"), files[5].path());
    EXPECT_TRUE(files[3].isFile());
}

TEST(PocoWrapperFile, ListedEntriesKeepNamesThatAreNotUtf8)
{
    testsupport::TempFolder folder;
    // The byte 0xFF cannot occur in valid UTF-8, so this name has no exact wide form.
    folder.WriteFile("dir/\xff.bin", "");
    std::vector<PocoWrapper::File> files;
    ASSERT_TRUE(PocoWrapper::File(folder.WSub("dir")).list(files));
    ASSERT_EQ(1u, files.size());
    // The entry is found on disk, so the listed object must still hold the original bytes.
    // Rebuilding it from path() would look for a name with U+FFFD in it, which does not exist.
    EXPECT_TRUE(files[0].isFile());
    EXPECT_EQ(L"\uFFFD.bin", PocoWrapper::Path(files[0].path()).getFileName());
}

TEST(PocoWrapperFile, FailingListLogsAndLeavesTheListAlone)
{
    testsupport::TempFolder folder;
    folder.WriteFile("file.txt", "x");
    const std::wstring loop = MakeSymlinkLoop(folder);
    // Three different causes: the path is a regular file, it cannot be resolved, or it is absent.
    // Unlike exists(), list() treats absence as a failure and logs it.
    for (const std::wstring& path : {folder.WSub("file.txt"), loop, folder.WSub("missing")})
    {
        SCOPED_TRACE(testing::Message() << "path " << path);
        testsupport::LogCapture capture;
        // The entry placed here beforehand shows that a failed call neither clears nor extends the
        // caller's list.
        std::vector<std::wstring> names = {L"kept"};
        EXPECT_FALSE(PocoWrapper::File(path).list(names));
        EXPECT_EQ(std::vector<std::wstring>{L"kept"}, names);
        std::vector<PocoWrapper::File> files;
        EXPECT_FALSE(PocoWrapper::File(path).list(files));
        EXPECT_TRUE(files.empty());
        const std::vector<std::wstring> lines = capture.Lines(4);
        // Two failed calls log three lines apiece, so the second report starts at index 3.
        ASSERT_EQ(6u, lines.size()) << capture.Dump();
        EXPECT_EQ(L"Poco exception caught in File::list(vector<string>)", lines[0]);
        EXPECT_EQ(L"Poco exception caught in File::list(vector<File>)", lines[3]);
    }
}
} // namespace
