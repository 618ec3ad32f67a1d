#include "setuplib/StringConversion.h"

#include <gtest/gtest.h>

namespace
{
// The codec's own cases live with it; here the six entry points must agree with each
// other on the cases that matter at the engine's boundaries.
TEST(StringConversion, AllSixFormsAgree)
{
    struct Row
    {
        std::string utf8;
        std::wstring wide;
        std::string backToUtf8;
    };
    const Row rows[] = {
        {"", L"", ""},
        {"\xC3\x84-Setup \xF0\x9F\x98\x80", L"Ä-Setup \U0001F600", "\xC3\x84-Setup \xF0\x9F\x98\x80"},
        {std::string("ab\0cd", 5), L"ab", "ab"},
        {"x\xFFy", L"x\uFFFDy", "x\xEF\xBF\xBDy"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "wide " << row.wide);
        EXPECT_EQ(row.wide, ToWideString(row.utf8));
        EXPECT_EQ(row.wide, Utf8ToWide(row.utf8));
        EXPECT_EQ(row.wide, std::wstring(ToWideBuffer(row.utf8.c_str()).text));
        EXPECT_EQ(row.backToUtf8, ToUtf8String(row.wide));
        EXPECT_EQ(row.backToUtf8, WideToUtf8(row.wide));
        EXPECT_EQ(row.backToUtf8, std::string(ToUtf8Buffer(row.wide.c_str()).text));
    }
    EXPECT_EQ("a", ToUtf8String(std::wstring(L"a\0b", 3)));
    EXPECT_EQ(nullptr, ToUtf8Buffer(nullptr).text);
    EXPECT_EQ(nullptr, ToWideBuffer(nullptr).text);
}
} // namespace
