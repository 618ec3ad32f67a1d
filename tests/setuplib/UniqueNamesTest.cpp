#include "setuplib/UniqueNames.h"

#include "setuplib/StringConversion.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora_test_unique_names
{
namespace
{
namespace fs = std::filesystem;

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
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder temp;
        for (const std::string& name : row.existing)
        {
            if (name.back() == '/')
                fs::create_directories(temp.Sub("dir/" + name));
            else
                temp.WriteFile("dir/" + name, "");
        }
        fs::create_directories(temp.Sub("dir"));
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
    std::ofstream(temp.Sub("full/log"));
    for (int n = 1; n < MaxUniqueNameTries; ++n)
        std::ofstream(temp.Sub("full/log." + std::to_string(n)));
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

    // The system's temporary folder is the test's own (TMPDIR).
    temp.WriteFile("tmp/QYX_setup.tmp", "");
    EXPECT_EQ(temp.WSub("tmp/QYX_setup.1.tmp"), GetUniqueTempName(L"QYX_setup", L"tmp"));
}
} // namespace
} // namespace velmora_test_unique_names
