/*
 * Locates case folders below VELMORA_TEST_DATA_DIR and checks an ordered list against a file in
 * one of them. The file's lines are decoded from UTF-8 to wide strings for the comparison, and
 * entries are encoded back to UTF-8 for the failure text.
 */
#include "support/platform/TestData.h"

#include "platform/Utf8Codec.h"
#include "support/platform/BuildPaths.h"

#include <Poco/File.h>
#include <algorithm>
#include <fstream>
#include <sstream>

namespace
{
std::wstring WideOf(const std::string& text)
{
    return Platform::DecodeUtf8(text.data(), text.size());
}

std::string NarrowOf(const std::wstring& text)
{
    return Platform::EncodeUtf8(text.data(), text.size());
}
} // namespace

namespace testsupport
{
namespace
{
std::string Numbered(const std::vector<std::wstring>& list)
{
    std::ostringstream text;
    for (std::size_t i = 0; i < list.size(); ++i)
        text << "  " << i << ": \"" << NarrowOf(list[i]) << "\"\n";
    if (list.empty())
        text << "  (empty)\n";
    return text.str();
}

std::string EntryAt(const std::vector<std::wstring>& list, std::size_t at)
{
    // The position may be one past the end, which happens when one list is the beginning of the
    // other.
    return at < list.size() ? "\"" + NarrowOf(list[at]) + "\"" : "(none: the list ends)";
}
} // namespace

std::string TestDataFolder(const std::string& suite, const std::string& caseName)
{
    return std::string(VELMORA_TEST_DATA_DIR) + "/" + suite + "/" + caseName;
}

std::vector<std::string> TestDataCases(const std::string& suite)
{
    std::vector<std::string> cases;
    const Poco::File folder(std::string(VELMORA_TEST_DATA_DIR) + "/" + suite);
    // Checked first because listing a missing folder would throw; an unknown suite gives no cases
    // instead.
    if (!folder.exists() || !folder.isDirectory())
        return cases;
    std::vector<Poco::File> entries;
    folder.list(entries);
    for (const Poco::File& entry : entries)
    {
        // Plain files beside the case folders are left out. The name is what follows the last
        // slash, so "data/suite/diamond" gives "diamond".
        if (entry.isDirectory())
            cases.push_back(entry.path().substr(entry.path().rfind('/') + 1));
    }
    // The file system lists entries in no particular order, so sorting keeps runs repeatable.
    std::sort(cases.begin(), cases.end());
    return cases;
}

std::vector<std::wstring> ReadListFile(const std::string& path)
{
    std::vector<std::wstring> list;
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        ADD_FAILURE() << "cannot read the list file " << path;
        return list;
    }
    std::string line;
    // A final line feed adds no entry: "a\n\nb\n" gives three, with the middle one empty.
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        list.push_back(WideOf(line));
    }
    return list;
}

testing::AssertionResult SameList(const std::vector<std::wstring>& expected,
                                  const std::vector<std::wstring>& actual)
{
    // Giving both ends makes the search stop where the shorter list ends. With expected {a, b, c}
    // and actual {a, b} it stops at 2, so the lists differ at entry 2: "c" against the note that
    // the list ends.
    const auto differs = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    if (differs.first == expected.end() && differs.second == actual.end())
        return testing::AssertionSuccess();
    const std::size_t at = static_cast<std::size_t>(differs.first - expected.begin());
    return testing::AssertionFailure() << "the lists differ first at entry " << at << ": expected "
                                       << EntryAt(expected, at) << ", actual " << EntryAt(actual, at) << "\n"
                                       << "expected (" << expected.size() << " entries):\n"
                                       << Numbered(expected) << "actual (" << actual.size() << " entries):\n"
                                       << Numbered(actual);
}

testing::AssertionResult MatchesListFile(const std::string& suite, const std::string& caseName,
                                         const std::string& listFile, const std::vector<std::wstring>& actual)
{
    const std::string path = TestDataFolder(suite, caseName) + "/" + listFile;
    // An unreadable file gives an empty expected list, which would equal an empty actual one; the
    // test fails even so, through the failure ReadListFile has already added.
    testing::AssertionResult result = SameList(ReadListFile(path), actual);
    if (!result)
        result << "(expected list: " << path << ")";
    return result;
}
} // namespace testsupport
