/*
 * Runs the string and path helpers over tables of inputs and expected results, with one row for
 * each rule or edge case. The expected paths hold for a platform whose native separator is "/",
 * where a backslash can be part of a file name. The rows with characters outside the BMP need a
 * wchar_t that holds a whole code point.
 */
#include "setuplib/StringUtils.h"

#include "PocoWrapper/String.h"

#include <clocale>
#include <gtest/gtest.h>
#include <regex>

namespace
{
TEST(StringUtils, CaseRulesSideBySide)
{
    struct Row
    {
        std::wstring text, ascii, utf8, tow;
    };
    // In "Ä-Setup" the ASCII rule lowers just the S, while the others lower the Ä as well. The
    // Deseret letter moves from 10400 to 10428 as a single wchar_t.
    const Row rows[] = {
        {L"Ä-Setup", L"Ä-setup", L"ä-setup", L"ä-setup"},
        {L"SETUP.CORE-4.0-CORE", L"setup.core-4.0-core", L"setup.core-4.0-core", L"setup.core-4.0-core"},
        {L"ΑΒΓ", L"ΑΒΓ", L"αβγ", L"αβγ"},
        {L"\U00010400", L"\U00010400", L"\U00010428", L"\U00010428"}, // Deseret, outside the BMP
        {L"", L"", L"", L""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "text " << row.text);
        EXPECT_EQ(row.ascii, ToLowerAscii(row.text));
        EXPECT_EQ(row.utf8, ToLower(row.text));
        EXPECT_EQ(row.utf8, PocoWrapper::toLower(row.text));
        EXPECT_EQ(row.tow, TowLower(row.text));
    }
}

TEST(StringUtils, TowLowerIgnoresTheProcessLocale)
{
    // Copied into a string, because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(L'é', TowLower(L'É'));
    EXPECT_EQ(L'a', TowLower(L'A'));
    // Far above the last Unicode code point, so there is no lower case for it and it must come
    // back unchanged.
    EXPECT_EQ(static_cast<wchar_t>(0x7FFFFFFF), TowLower(static_cast<wchar_t>(0x7FFFFFFF)));
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(StringUtils, TruthWordsTable)
{
    struct Row
    {
        std::wstring text;
        bool isTrue, isFalse;
    };
    // Case and surrounding white space, line ends included, are ignored. Words such as "y", "10"
    // or an empty text are neither true nor false, so one function is not the negation of the
    // other.
    const Row rows[] = {
        {L" YES ", true, false},      {L"true", true, false},  {L"On", true, false},  {L"1", true, false},
        {L"\tTRUE\r\n", true, false}, {L"false", false, true}, {L" No", false, true}, {L"OFF", false, true},
        {L"0", false, true},          {L"y", false, false},    {L"", false, false},   {L"10", false, false},
        {L"yes!", false, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "text '" << row.text << "'");
        EXPECT_EQ(row.isTrue, IsTrueString(row.text));
        EXPECT_EQ(row.isFalse, IsFalseString(row.text));
    }
    EXPECT_EQ(L"true", BoolToString(true));
    EXPECT_EQ(L"false", BoolToString(false));
}

TEST(StringUtils, TrimBlanksRemovesOnlySpaces)
{
    // Tabs stay, unlike in the truth words above, where they are trimmed.
    const std::pair<std::wstring, std::wstring> rows[] = {
        {L"  a b  ", L"a b"}, {L"\ta\t", L"\ta\t"}, {L"   ", L""}, {L"", L""}, {L"x", L"x"}};
    for (const auto& [text, expected] : rows)
    {
        std::wstring copy = text;
        TrimBlanks(copy);
        EXPECT_EQ(expected, copy) << "text '" << text << "'";
    }
}

TEST(StringUtils, SplitStringAppendsNonEmptyPieces)
{
    // The entry already present must survive, since pieces are appended. Empty pieces between,
    // before and after separators are dropped.
    std::vector<std::wstring> pieces = {L"kept"};
    SplitString(L";;a;;b;", pieces, L";");
    EXPECT_EQ((std::vector<std::wstring>{L"kept", L"a", L"b"}), pieces);

    pieces.clear();
    // The last argument is a set of characters, each of which splits on its own.
    SplitString(L"a-b_c", pieces, L"-_");
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"b", L"c"}), pieces);

    pieces.clear();
    SplitString(L";;;", pieces, L";");
    SplitString(L"", pieces, L";");
    EXPECT_TRUE(pieces.empty());
}

TEST(StringUtils, SemicolonListTable)
{
    struct Row
    {
        std::wstring value, list;
        bool expected;
    };
    // Entries are trimmed and compared whole, ignoring case beyond ASCII too: "EN" finds " en ",
    // but "e" does not find "en". An empty value does not match the empty entry in "de;;fr".
    const Row rows[] = {
        {L"EN", L"de; en ;fr", true}, {L"fr", L"de; en ;fr", true}, {L"it", L"de; en ;fr", false},
        {L"", L"de;;fr", false},      {L"en", L"", false},          {L"zh_cn", L"ZH_CN", true},
        {L"é", L"É", true},           {L"e", L"en", false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "value '" << row.value << "' list '" << row.list << "'");
        EXPECT_EQ(row.expected, IsInSemicolonList(row.value, row.list));
    }
}

TEST(StringUtils, TrailingSeparatorUsesTheNativeOne)
{
    EXPECT_EQ(L"", AddTrailingBackslash(L""));
    EXPECT_EQ(L"/x/", AddTrailingBackslash(L"/x/"));
    EXPECT_EQ(L"/x/", AddTrailingBackslash(L"/x"));
    EXPECT_EQ(L"C:\\x\\/", AddTrailingBackslash(L"C:\\x\\")); // "\" is no separator here
    EXPECT_TRUE(HasTrailingBackslash(L"/x/"));
    EXPECT_FALSE(HasTrailingBackslash(L"/x"));
    EXPECT_FALSE(HasTrailingBackslash(L""));
    EXPECT_EQ(L"/root/InstallData", JoinPath(L"/root", L"InstallData"));
    // An existing separator is not doubled, and an empty first part adds none, which would turn a
    // relative path into an absolute one.
    EXPECT_EQ(L"/root/InstallData", JoinPath(L"/root/", L"InstallData"));
    EXPECT_EQ(L"InstallData", JoinPath(L"", L"InstallData"));
    EXPECT_EQ(L"/root/InstallData/InstallCache/",
              JoinPath(L"/root", ToNativeSeparators(L"InstallData\\InstallCache\\")));
}

TEST(StringUtils, NormalizePathTable)
{
    // Blanks next to a separator go, but separators that meet only because of that stay double, as
    // in "a//b". Likewise a final separator survives when a blank followed it. A leading pair is
    // kept for server paths.
    const std::pair<std::wstring, std::wstring> rows[] = {
        {L"C:\\Program Files \\ dir\\\\sub\\", L"C:/Program Files/dir/sub"},
        {L"a\\ \\b", L"a//b"},
        {L"\\\\server\\share", L"//server/share"},
        {L"/", L"/"},
        {L"\\\\", L"//"},
        {L"", L""},
        {L"/opt//velmora/ ", L"/opt/velmora/"},
        {L"rel/dir", L"rel/dir"},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(expected, NormalizePath(text)) << "text '" << text << "'";
}

/// A folder a user names keeps its backslashes: on Linux they are part of a file name.
TEST(StringUtils, NormalizeNativePathKeepsBackslashes)
{
    // In the first row just the final "/" goes. Were the backslashes turned into separators, its
    // ".." parts would become steps to parent folders.
    const std::pair<std::wstring, std::wstring> rows[] = {
        {L"/in/x\\..\\..\\y/", L"/in/x\\..\\..\\y"},
        {L"/opt//a\\b / c/", L"/opt/a\\b/c"},
        {L"\\", L"\\"},
        {L"/", L"/"},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(expected, NormalizeNativePath(text)) << "text '" << text << "'";
}

TEST(StringUtils, TimestampHasTheDottedForm)
{
    // Only the shape is checked, four digits and then five groups of two, as the value depends on
    // the clock.
    const std::wstring stamp = GetTimestampString();
    EXPECT_TRUE(
        std::regex_match(std::string(stamp.begin(), stamp.end()),
                         std::regex("[0-9]{4}\\.[0-9]{2}\\.[0-9]{2}\\.[0-9]{2}\\.[0-9]{2}\\.[0-9]{2}")))
        << std::string(stamp.begin(), stamp.end());
}
} // namespace
