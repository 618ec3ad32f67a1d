/*
 * Tests the helpers that compare a list with an expected file stored per suite and case. The first
 * test reads real data folders. The second feeds SameList wrong lists and inspects the failure
 * text, so that a failing comparison elsewhere points to the entry at fault.
 */
#include "support/platform/TestData.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
TEST(TestData, FindsTheCasesOfASuiteAndReadsTheirListsWhole)
{
    EXPECT_EQ((std::vector<std::string>{"empty-list", "ordered-list"}),
              testsupport::TestDataCases("TestData"));
    // An unknown suite yields an empty list, not an error.
    EXPECT_TRUE(testsupport::TestDataCases("NoSuchSuite").empty());

    // Every line is one entry as written: an empty line too, a carriage return dropped.
    const std::vector<std::wstring> ordered = {L"first", L"", L"Z\u00fcrich", L"#id# [Prop]", L"last"};
    EXPECT_TRUE(testsupport::MatchesListFile("TestData", "ordered-list", "expected.txt", ordered));
    EXPECT_TRUE(testsupport::MatchesListFile("TestData", "empty-list", "expected.txt", {}));
}

TEST(TestData, ADifferenceNamesTheFirstEntryThatDiffersAndBothLists)
{
    struct Case
    {
        const char* name;
        std::vector<std::wstring> actual;
        const char* firstDifference;
    };
    const std::vector<std::wstring> expected = {L"a", L"b", L"c"};
    // Entries are counted from 0, so a swap of b and c is reported at entry 1. When one list is
    // shorter, the first difference is the index just past its end, as in entry 2 for a list of
    // two.
    const Case cases[] = {
        {"an entry differs", {L"a", L"x", L"c"}, "first at entry 1: expected \"b\", actual \"x\""},
        {"two entries swapped", {L"a", L"c", L"b"}, "first at entry 1: expected \"b\", actual \"c\""},
        {"one entry missing at the end", {L"a", L"b"}, "first at entry 2: expected \"c\", actual (none"},
        {"one entry too many", {L"a", L"b", L"c", L"d"}, "first at entry 3: expected (none: the list ends)"},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        const testing::AssertionResult result = testsupport::SameList(expected, row.actual);
        ASSERT_FALSE(result);
        const std::string message = result.message();
        EXPECT_NE(std::string::npos, message.find(row.firstDifference)) << message;
        EXPECT_NE(std::string::npos,
                  message.find("expected (3 entries):\n  0: \"a\"\n  1: \"b\"\n  2: \"c\"\n"))
            << message;
    }
}
} // namespace
