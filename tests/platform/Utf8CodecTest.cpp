#include "platform/Utf8Codec.h"

#include <gtest/gtest.h>

namespace
{
// IsValidUtf8 answers whether the decoding gives the text back whole: no replacement
// and nothing dropped after a NUL. A U+FFFD written in the text itself is valid.
// DecodeValidUtf8 gives both answers in one pass, into a buffer that held other text.
TEST(Utf8Codec, DecodesValidAndReplacesInvalidSequences)
{
    struct Row
    {
        std::string input;
        std::wstring expected;
        bool valid;
    };
    const Row rows[] = {
        {"", L"", true},
        {"plain", L"plain", true},
        {"\xC3\x84-Setup", L"\u00C4-Setup", true},
        {"\xE2\x82\xAC", L"\u20AC", true},
        {"\xF0\x9F\x98\x80", std::wstring(1, static_cast<wchar_t>(0x1F600)), true},
        {"\xEF\xBF\xBD", L"\uFFFD", true},
        {std::string("ab\0cd", 5), L"ab", false}, // stops at NUL
        {"\xFF", L"\uFFFD", false},               // invalid lead byte
        {"\xFF\xFE-root", L"\uFFFD\uFFFD-root", false},
        {"a\xC3", L"a\uFFFD", false},           // truncated at end
        {"\xC3(", L"\uFFFD(", false},           // bad continuation
        {"\xC0\xAF", L"\uFFFD", false},         // overlong
        {"\xED\xA0\x80", L"\uFFFD", false},     // surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD", false}, // above U+10FFFF
        {"id=\xC3\xA4\xFFz\xE2\x82\xAC"
         "end",
         L"id=\u00E4\uFFFDz\u20AC"
         L"end",
         false}, // ASCII runs between others
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(row.expected, Platform::DecodeUtf8(row.input.data(), row.input.size()));
        EXPECT_EQ(row.valid, Platform::IsValidUtf8(row.input.data(), row.input.size()));
        std::wstring reused = L"an earlier, longer line's text";
        EXPECT_EQ(row.valid, Platform::DecodeValidUtf8(row.input.data(), row.input.size(), reused));
        if (row.valid)
        {
            EXPECT_EQ(row.expected, reused);
        }
    }
}

TEST(Utf8Codec, EncodesAndStopsAtNul)
{
    const std::wstring text = std::wstring(L"\u00E4b\0c", 4);
    EXPECT_EQ("\xC3\xA4"
              "b",
              Platform::EncodeUtf8(text.data(), text.size()));
    EXPECT_EQ("ab", Platform::EncodeUtf8(L"ab\0c", 4));
    const wchar_t outside[] = {L'a', static_cast<wchar_t>(-1), L'b', 0};
    EXPECT_EQ("a\xEF\xBF\xBD"
              "b",
              Platform::EncodeUtf8(outside, 3));
    const wchar_t lone[] = {0xD800, L'x', 0};
    EXPECT_EQ("\xEF\xBF\xBDx", Platform::EncodeUtf8(lone, 2));
    const std::wstring round = Platform::DecodeUtf8("\xF0\x9F\x98\x80z", 5);
    EXPECT_EQ("\xF0\x9F\x98\x80z", Platform::EncodeUtf8(round.data(), round.size()));
}
} // namespace
