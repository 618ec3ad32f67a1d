/*
 * Checks the wide-text string helpers: case rules, comparison, trimming, replacing, formatting,
 * number conversion and splitting. Several tests run a table of rows through one loop, with a
 * trace that names the failing row. Where Poco has its own rule for narrow text, the wide result
 * is compared with it after conversion to UTF-8 and back. The failure styles differ by helper: a
 * false return with the output untouched, a Poco exception, a marker inside the text or a failed
 * assertion.
 */
#include "PocoWrapper/String.h"

#include "setuplib/StringConversion.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"

#include <Poco/Exception.h>
#include <Poco/UTF8String.h>
#include <gtest/gtest.h>
#include <limits>

namespace
{
TEST(PocoWrapperString, CaseRulesFoldNonAsciiLetters)
{
    EXPECT_EQ(L"ä-setup", PocoWrapper::toLower(L"Ä-Setup"));
    EXPECT_EQ(L"Ä-SETUP", PocoWrapper::toUpper(L"ä-setup"));
    std::wstring text = L"ΑΒΓ Setup";
    // The in-place form both changes its argument and returns the result, so the two are checked
    // separately.
    EXPECT_EQ(L"αβγ setup", PocoWrapper::toLowerInPlace(text));
    EXPECT_EQ(L"αβγ setup", text);
    // Non-BMP text survives the round trip through UTF-8.
    EXPECT_EQ(L"\U0001F600x", PocoWrapper::toLower(L"\U0001F600X"));
}

TEST(PocoWrapperString, AsciiCaseRulesMatchPocoForEveryCharacterAndStopAtNul)
{
    // The loop starts at 1 because a NUL would end the text early; that case is checked after the
    // loop.
    for (wchar_t c = 1; c < 0x80; ++c)
    {
        // The characters @ [ ` { sit directly beside the ranges A-Z and a-z, so a range that is
        // off by one would change them and fail the comparison with Poco.
        const std::wstring text = std::wstring(L"aZ") + c + L"@[`{";
        // The number is traced because many of these characters are control codes that do not
        // print.
        SCOPED_TRACE(static_cast<int>(c));
        EXPECT_EQ(ToWideString(Poco::UTF8::toLower(ToUtf8String(text))), PocoWrapper::toLower(text));
        EXPECT_EQ(ToWideString(Poco::UTF8::toUpper(ToUtf8String(text))), PocoWrapper::toUpper(text));
        std::wstring inPlace = text;
        EXPECT_EQ(PocoWrapper::toLower(text), PocoWrapper::toLowerInPlace(inPlace));
    }
    // The explicit length of 5 keeps the NUL and "CD" in the input. Without it the constructor
    // would stop at the NUL and the test would prove nothing.
    EXPECT_EQ(L"ab", PocoWrapper::toLower(std::wstring(L"AB\0CD", 5)));
    std::wstring withNul(L"AB\0CD", 5);
    EXPECT_EQ(L"ab", PocoWrapper::toLowerInPlace(withNul));
    EXPECT_EQ(L"AB", PocoWrapper::toUpper(std::wstring(L"ab\0cd", 5)));
}

TEST(PocoWrapperString, IcompareIgnoresCaseAndOrdersLikeThreeWay)
{
    EXPECT_EQ(0, PocoWrapper::icompare(L"Ärger", L"äRGER"));
    EXPECT_EQ(0, PocoWrapper::icompare(L"EN", L"en"));
    // Raw codes would order these the other way, since "a" is 97 and "A" is 65. Ignoring case, the
    // first difference is c against d, so the result is negative.
    EXPECT_LT(PocoWrapper::icompare(L"abc", L"ABD"), 0);
    EXPECT_GT(PocoWrapper::icompare(L"abd", L"ABC"), 0);
    EXPECT_LT(PocoWrapper::icompare(L"ab", L"abc"), 0);
    EXPECT_EQ(0, PocoWrapper::icompare(std::wstring(L"Setup"), L"SETUP"));
    // A null pointer on the right is accepted and orders before the non-empty text.
    EXPECT_GT(PocoWrapper::icompare(std::wstring(L"x"), static_cast<const wchar_t*>(nullptr)), 0);
}

TEST(PocoWrapperString, TrimRemovesOnlyTheSixAsciiSpaces)
{
    // All six characters appear at the front: space, tab, line feed, vertical tab, form feed and
    // carriage return. The space between a and b must stay.
    EXPECT_EQ(L"a b", PocoWrapper::trim(L" \t\n\v\f\ra b\r\n "));
    EXPECT_EQ(L"", PocoWrapper::trim(L" \t "));
    // The no-break space U+00A0 is outside that set and is kept on both sides.
    EXPECT_EQ(L"\u00A0x\u00A0", PocoWrapper::trim(L"\u00A0x\u00A0"));
}

TEST(PocoWrapperString, ReplaceTable)
{
    struct Row
    {
        std::wstring text, from, to;
        std::size_t start;
        std::wstring expected;
    };
    // Matches are taken from left to right without overlap. In "aaa" from 0 the first two letters
    // become "b" and one "a" remains, giving "ba"; from 1 the first "a" is skipped and the result
    // is "ab".
    const Row rows[] = {
        {L"aaa", L"aa", L"b", 0, L"ba"},    {L"aaa", L"aa", L"b", 1, L"ab"},
        {L"aXa", L"a", L"aa", 0, L"aaXaa"}, // inserted text is not searched again
        {L"abc", L"x", L"y", 0, L"abc"},    {L"abab", L"ab", L"", 0, L""},
        {L"abc", L"a", L"z", 10, L"abc"}, // start beyond the end
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "text " << row.text << " start " << row.start);
        EXPECT_EQ(row.expected, PocoWrapper::replace(row.text, row.from, row.to, row.start));
        // The pointer form and the in-place form must agree with the string form for the same row.
        EXPECT_EQ(row.expected, PocoWrapper::replace(row.text, row.from.c_str(), row.to.c_str(), row.start));
        std::wstring inPlace = row.text;
        PocoWrapper::replaceInPlace(inPlace, row.from, row.to, row.start);
        EXPECT_EQ(row.expected, inPlace);
    }
}

TEST(PocoWrapperString, ReplaceWithEmptyFromRaisesPocoAssertion)
{
    std::wstring text = L"abc";
    try
    {
        PocoWrapper::replaceInPlace(text, std::wstring(), std::wstring(L"x"));
        FAIL() << "no exception";
    }
    catch (const Poco::AssertionViolationException& e)
    {
        // The exception message carries the failed condition, which tells the string overload
        // apart from the pointer overload tested below.
        EXPECT_NE(std::string::npos, e.message().find("from.size() > 0"));
    }
    try
    {
        PocoWrapper::replace(text, L"", L"x");
        FAIL() << "no exception";
    }
    catch (const Poco::AssertionViolationException& e)
    {
        EXPECT_NE(std::string::npos, e.message().find("*from"));
    }
    // The text is unchanged, so the in-place form checks its arguments before it touches the
    // string.
    EXPECT_EQ(L"abc", text);
}

TEST(PocoWrapperString, TranslateMapsDropsAndKeeps)
{
    // Characters are matched by position: "-" is first in the set and becomes ".", while "_" is
    // second, has no counterpart and is dropped.
    EXPECT_EQ(L"a.bc", PocoWrapper::translate(L"a-b_c", L"-_", L"."));
    EXPECT_EQ(L"ä_Ö", PocoWrapper::translate(L"ä\\Ö", L"\\", L"_"));
}

TEST(PocoWrapperString, FormatConvertsTextArguments)
{
    EXPECT_EQ(
        L"CacheDUs - took 1.500 seconds.",
        PocoWrapper::format(L"%s - took %s seconds.", std::wstring(L"CacheDUs"), std::wstring(L"1.500")));
    // Wide strings, wide pointers and narrow pointers can all fill %s, while the number goes
    // through %d.
    EXPECT_EQ(L"x=Ä y=\U0001F600 z=narrow n=42",
              PocoWrapper::format(L"x=%s y=%s z=%s n=%d", std::wstring(L"Ä"),
                                  static_cast<const wchar_t*>(L"\U0001F600"),
                                  static_cast<const char*>("narrow"), 42));
    // A width of 10 pads on the left: seven spaces and three letters.
    EXPECT_EQ(L"[       abc]", PocoWrapper::format(L"[%10s]", std::wstring(L"abc")));
    // The value does not fit in 32 bits, so the L modifier is needed to read the whole argument.
    EXPECT_EQ(L"-9000000000", PocoWrapper::format(L"%Ld", Poco::Int64(-9000000000LL)));
}

TEST(PocoWrapperString, FormatMismatchIsMarkedInlineByPoco)
{
    // Poco 1.11 marks a mismatched argument instead of raising BadCastException, so the
    // designed fallback (log and return the format text) never triggers; see docs/porting.md.
    testsupport::LogCapture capture;
    EXPECT_EQ(L"a [ERRFMT]", PocoWrapper::format(L"%s %d", std::wstring(L"a"), std::wstring(L"b")));
    EXPECT_EQ(L"[ERRFMT]", PocoWrapper::format(L"%d", std::wstring(L"b")));
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
}

TEST(PocoWrapperString, NumberFormatterGivesPlainDecimal)
{
    EXPECT_EQ(L"-42", PocoWrapper::NumberFormatter::format(-42));
    // This is the largest 32-bit unsigned value; treated as signed it would print as -1.
    EXPECT_EQ(L"4294967295", PocoWrapper::NumberFormatter::format(4294967295u));
    EXPECT_EQ(L"-9000000000", PocoWrapper::NumberFormatter::format(-9000000000L));
    EXPECT_EQ(L"7", PocoWrapper::NumberFormatter::format(std::size_t(7)));
}

TEST(PocoWrapperString, NumberParserTable)
{
    struct Row
    {
        std::wstring text;
        bool isInt;
        int value;
    };
    // Leading spaces and a plus sign are accepted, but a trailing space, a thousands separator or
    // a hex prefix is not. 2147483648 is one above the int maximum and is refused rather than
    // wrapped to a negative number.
    const Row rows[] = {
        {L"0", true, 0},
        {L"42", true, 42},
        {L"-17", true, -17},
        {L"+5", true, 5},
        {L"  12", true, 12},
        {L"2147483647", true, std::numeric_limits<int>::max()},
        {L"-2147483648", true, std::numeric_limits<int>::min()},
        {L"2147483648", false, 0},
        {L"", false, 0},
        {L"-", false, 0},
        {L"12 ", false, 0},
        {L"1,000", false, 0},
        {L"1.5", false, 0},
        {L"0x10", false, 0},
        {L"abc", false, 0},
        {L"٣", false, 0}, // Arabic-Indic digit: not a decimal number here
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "text '" << row.text << "'");
        // No row holds -999, so finding it afterwards proves that a failed parse left the output
        // alone.
        int value = -999;
        EXPECT_EQ(row.isInt, PocoWrapper::NumberParser::tryParse(row.text, value));
        EXPECT_EQ(row.isInt ? row.value : -999, value);
        if (row.isInt)
            EXPECT_EQ(row.value, PocoWrapper::NumberParser::parse(row.text));
        else
            EXPECT_THROW(PocoWrapper::NumberParser::parse(row.text), Poco::SyntaxException);
    }
}

TEST(PocoWrapperString, TryParse64TakesSixtyFourBitValues)
{
    Poco::Int64 value = 0;
    EXPECT_TRUE(PocoWrapper::NumberParser::tryParse64(L"-9000000000", value));
    EXPECT_EQ(-9000000000LL, value);
    // This is 2 to the power 63, one more than the type can hold. The value from the earlier
    // success must survive both failures.
    EXPECT_FALSE(PocoWrapper::NumberParser::tryParse64(L"9223372036854775808", value));
    EXPECT_FALSE(PocoWrapper::NumberParser::tryParse64(L"+", value));
    EXPECT_EQ(-9000000000LL, value);
}

TEST(PocoWrapperString, TokenizerHonoursOptions)
{
    struct Row
    {
        int options;
        std::vector<std::wstring> expected;
    };
    // The text "; dé ;;fr;" has four separators and so five tokens, three of them empty. Trimming
    // changes just the spaces around dé, ignoring empty tokens leaves two, and the options combine
    // with a bitwise or.
    const Row rows[] = {
        {0, {L"", L" dé ", L"", L"fr", L""}},
        {PocoWrapper::StringTokenizer::TOK_TRIM, {L"", L"dé", L"", L"fr", L""}},
        {PocoWrapper::StringTokenizer::TOK_IGNORE_EMPTY, {L" dé ", L"fr"}},
        {PocoWrapper::StringTokenizer::TOK_IGNORE_EMPTY | PocoWrapper::StringTokenizer::TOK_TRIM,
         {L"dé", L"fr"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "options " << row.options);
        const PocoWrapper::StringTokenizer tokens(L"; dé ;;fr;", L";", row.options);
        std::vector<std::wstring> actual;
        for (std::size_t i = 0; i < tokens.count(); ++i)
            actual.push_back(tokens[i]);
        EXPECT_EQ(row.expected, actual);
    }
    const PocoWrapper::StringTokenizer tokens(L"a", L";");
    // There is one token, so index 1 is the first one out of range.
    EXPECT_THROW(tokens[1], Poco::RangeException);
}

// GoogleTest runs suites whose names end in DeathTest before the others, which is why this test
// has its own suite name.
TEST(PocoWrapperStringDeathTest, TokenizerRefusesNonAsciiSeparators)
{
    EXPECT_VELMORA_ASSERT(PocoWrapper::StringTokenizer(L"aäb", L"ä"), "std::all_of");
}
} // namespace
