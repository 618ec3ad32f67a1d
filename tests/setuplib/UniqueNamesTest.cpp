#include "setuplib/UniqueNames.h"

#include "setuplib/StringConversion.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmora_test_unique_names
{
namespace
{
namespace fs = std::filesystem;

/// Makes an empty file: the bounded searches below need ten thousand names taken, each of
/// which a file stream would make with a buffer of its own (fresh memory each time under
/// the sanitizers).
void MakeEmptyFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
}

/// Makes the entry `relative` names in the folder: "name/" a folder, "name->target" a soft
/// link to target (relative to the folder), anything else an empty file.
void MakeEntry(const testsupport::TempFolder& temp, const std::string& relative)
{
    const std::size_t arrow = relative.find("->");
    if (arrow != std::string::npos)
        fs::create_symlink(temp.Sub(relative.substr(arrow + 2)), temp.Sub(relative.substr(0, arrow)));
    else if (relative.back() == '/')
        fs::create_directories(temp.Sub(relative));
    else
        temp.WriteFile(relative, "");
}

TEST(UniqueNames, FindsTheFirstFreeName)
{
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
        {"a dangling soft link counts as taken", {"log->nowhere"}, L"log", L"", "log.1"},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder temp;
        fs::create_directories(temp.Sub("dir"));
        for (const std::string& name : row.existing)
            MakeEntry(temp, "dir/" + name);
        EXPECT_EQ(temp.WSub("dir/") + ToWideString(row.expected),
                  GetUniqueName(temp.WSub("dir"), row.base, row.extension));
        EXPECT_EQ(temp.WSub("dir/") + ToWideString(row.expected),
                  GetUniqueName(temp.WSub("dir/"), row.base, row.extension));
    }
}

TEST(UniqueNames, UniqueNameGivesUpAfterABoundedSearch)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture capture;
    fs::create_directories(temp.Sub("full"));
    MakeEmptyFile(temp.Sub("full/log"));
    for (int n = 1; n < MaxUniqueNameTries; ++n)
        MakeEmptyFile(temp.Sub("full/log." + std::to_string(n)));
    EXPECT_EQ(L"", GetUniqueName(temp.WSub("full"), L"log", L""));
    EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, L"GetUniqueName: no free name for log"))
        << capture.Dump();
    EXPECT_EQ(L"", GetUniqueSiblingName(temp.WSub("full/log/")));

    const std::string last = "full/log." + std::to_string(MaxUniqueNameTries - 1);
    fs::remove(temp.Sub(last));
    EXPECT_EQ(temp.WSub(last), GetUniqueName(temp.WSub("full"), L"log", L""));
}

TEST(UniqueNames, FindsAFreeSiblingAndAFreeTempName)
{
    testsupport::TempFolder temp;
    EXPECT_EQ(temp.WSub("absent/"), GetUniqueSiblingName(temp.WSub("absent/")));
    EXPECT_EQ(temp.WSub("absent.txt"), GetUniqueSiblingName(temp.WSub("absent.txt")));

    fs::create_directories(temp.Sub("engine"));
    temp.WriteFile("notes.txt", "");
    EXPECT_EQ(temp.WSub("engine.1/"), GetUniqueSiblingName(temp.WSub("engine/")));
    EXPECT_EQ(temp.WSub("notes.1.txt"), GetUniqueSiblingName(temp.WSub("notes.txt")));
}

/// A name is made, never looked up first: whatever holds a name (a folder, another user's
/// file, a soft link that leads nowhere) makes the next one tried, and is left as it was
/// (the link not followed: nothing is made where it points). Any other failure ends the
/// search; so do MaxUniqueNameTries taken names.
TEST(UniqueNames, MakesAFolderOrALinkAtTheFirstNameItsOwnMakingFindsFree)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> existing;
        /// The name made, "" for none.
        std::string expected;
        int error;
    };
    const Case cases[] = {
        {"free", {}, "log.txt", 0},
        {"taken by a folder", {"log.txt/"}, "log.1.txt", 0},
        {"taken by a dangling soft link", {"log.txt->nowhere"}, "log.1.txt", 0},
        {"taken by another user's file", {"log.txt", "log.1.txt->elsewhere/"}, "log.2.txt", 0},
        {"all taken", {}, "", EEXIST},
    };
    for (const bool link : {false, true})
    {
        for (const Case& row : cases)
        {
            SCOPED_TRACE(std::string(link ? "a link, " : "a folder, ") + row.name);
            testsupport::TempFolder temp;
            testsupport::LogCapture capture;
            fs::create_directories(temp.Sub("dir"));
            fs::create_directories(temp.Sub("elsewhere"));
            for (const std::string& name : row.existing)
                MakeEntry(temp, "dir/" + name);
            if (row.error == EEXIST)
            {
                for (int n = 0; n < MaxUniqueNameTries; ++n)
                    MakeEmptyFile(
                        temp.Sub("dir/log" + (n == 0 ? std::string() : "." + std::to_string(n)) + ".txt"));
            }
            // Another user's, where the test may give it away.
            if (::geteuid() == 0 && !row.existing.empty() && row.existing.front() == "log.txt")
            {
                ASSERT_EQ(0, ::lchown(temp.Sub("dir/log.txt").c_str(), 65534, 65534));
            }
            const std::vector<std::string> before = testsupport::Snapshot(temp.Path());
            // A umask that would take the owner's own bits: the folder's mode is the caller's.
            const mode_t umask = ::umask(0277);
            errno = 0;
            const std::wstring made =
                link ? MakeUniqueLink(temp.WSub("dir"), L"log", L"txt", temp.WSub("target"))
                     : MakeUniqueFolder(temp.WSub("dir"), L"log", L"txt", 0700);
            const int error = errno;
            ::umask(umask);
            if (row.expected.empty())
            {
                EXPECT_EQ(L"", made);
                EXPECT_EQ(row.error, error);
                EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, L"GetUniqueName: no free name for log"))
                    << capture.Dump();
                EXPECT_EQ(before, testsupport::Snapshot(temp.Path()));
                continue;
            }
            ASSERT_EQ(temp.WSub("dir/" + row.expected), made);
            std::vector<std::string> after = testsupport::Snapshot(temp.Path());
            const std::string entry = "dir/" + row.expected;
            const auto found = std::find_if(after.begin(), after.end(), [&entry](const std::string& listed) {
                return listed.rfind(entry, 0) == 0 && listed.size() > entry.size() &&
                       (listed[entry.size()] == '/' || listed.compare(entry.size(), 2, "->") == 0);
            });
            ASSERT_NE(after.end(), found) << entry;
            after.erase(found);
            EXPECT_EQ(before, after) << "only the new entry";
            struct stat status = {};
            ASSERT_EQ(0, ::lstat(temp.Sub(entry).c_str(), &status));
            if (link)
                EXPECT_EQ(temp.Sub("target"), fs::read_symlink(temp.Sub(entry)).string());
            else
                EXPECT_EQ(0700u, status.st_mode & 07777);
        }
    }

    // A folder the mkdir cannot make a name in ends the search at the first name.
    testsupport::TempFolder temp;
    errno = 0;
    EXPECT_EQ(L"", MakeUniqueFolder(temp.WSub("missing"), L"log", L"", 0700));
    EXPECT_EQ(ENOENT, errno);
}
} // namespace
} // namespace velmora_test_unique_names
