/*
 * Carries wide text through Poco's UTF-8 functions and back, with shortcuts where the trip is not
 * needed. Case changes scan the text first and fold pure ASCII directly; trimming, replacing and
 * translating work on the wide characters themselves. Formatting turns each text argument into
 * UTF-8 before Poco sees it, and number parsing checks for a digit before it asks Poco. The
 * tokenizer splits once, on construction, and converts a token each time one is read.
 */
#include "PocoWrapper/String.h"

#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"

#include <Poco/Bugcheck.h>
#include <Poco/Exception.h>
#include <Poco/Format.h>
#include <Poco/NumberFormatter.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>
#include <Poco/UTF8String.h>
#include <algorithm>
#include <cwchar>
#include <vector>

namespace PocoWrapper
{
namespace
{
// A fixed list rather than iswspace, so the locale cannot change what trim removes.
bool IsPocoSpace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

// Poco's Any is strict about the held type and knows nothing of wide text: every text
// form the engine passes is handed to Poco as the UTF-8 std::string "%s" expects.
Poco::Any PrepareArgument(const Poco::Any& argument)
{
    // Any compares exact types and a cast to another type raises, so each cast below stands behind
    // the test for its own type.
    if (argument.type() == typeid(std::wstring))
        return ToUtf8String(Poco::AnyCast<std::wstring>(argument));
    if (argument.type() == typeid(const wchar_t*))
    {
        // A null pointer is formatted as empty text; building a string from it would be undefined.
        const wchar_t* text = Poco::AnyCast<const wchar_t*>(argument);
        return std::string(text ? ToUtf8String(text) : std::string());
    }
    if (argument.type() == typeid(const char*))
    {
        const char* text = Poco::AnyCast<const char*>(argument);
        return std::string(text ? text : "");
    }
    // To typeid, char* and const char* are different types, so this form needs its own branch.
    if (argument.type() == typeid(char*))
    {
        const char* text = Poco::AnyCast<char*>(argument);
        return std::string(text ? text : "");
    }
    return argument;
}

// Takes pointers so that the caller's arguments are not copied before PrepareArgument; they need
// to live only for this call. Example: L"%s: %d" with L"a" and 5 gives L"a: 5".
std::wstring FormatPrepared(const std::wstring& fmt, std::initializer_list<const Poco::Any*> arguments)
{
    std::vector<Poco::Any> values;
    values.reserve(arguments.size());
    for (const Poco::Any* argument : arguments)
        values.push_back(PrepareArgument(*argument));
    std::string result;
    Poco::format(result, ToUtf8String(fmt), values);
    return ToWideString(result);
}

// what() is the fixed name of Poco's exception class, while message() is the text given when it
// was raised, so both are logged.
void LogBadCast(const Poco::BadCastException& exception)
{
    if (exception.what() != nullptr)
        InstallLog::Error(std::string(exception.what()));
    InstallLog::Error(exception.message());
}

// Only a first gate: "+" and empty text fail here, while "5x" passes and is left for Poco to
// refuse. Testing bytes is enough, because the UTF-8 bytes of a non-ASCII character are all 0x80
// or above.
bool IsNumber(const std::string& text)
{
    // Poco takes a lone sign for zero; a number needs at least one digit.
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// No thousands separator: "1,5" is not fifteen.
constexpr char NoThousandSeparator = '\0';

// The length of text up to its first NUL when every character before it is ASCII; npos
// otherwise. Case folding of ASCII text needs no trip through UTF-8 and Poco: Unicode
// folds no ASCII character but A-Z, and the conversions would stop at the NUL too.
std::size_t AsciiLength(const std::wstring& text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const wchar_t c = text[i];
        if (c == 0)
            return i;
        // wchar_t is signed on some platforms; without the lower bound a negative value would
        // count as ASCII.
        if (c < 0 || c >= 0x80)
            return std::wstring::npos;
    }
    return text.size();
}

// Upper and lower case ASCII letters differ only in bit 0x20, so one flip serves both directions
// and the range picks which: 'A' (0x41) becomes 'a' (0x61) with A-Z, and the reverse with a-z. The
// range test keeps digits and punctuation from being altered.
std::wstring FoldAscii(const std::wstring& text, std::size_t length, wchar_t first, wchar_t last)
{
    std::wstring result(text, 0, length);
    for (wchar_t& c : result)
    {
        if (c >= first && c <= last)
            c = static_cast<wchar_t>(c ^ 0x20);
    }
    return result;
}

// Runs before the tokenizer is built. An é, for example, is the two bytes C3 A9 in UTF-8, and Poco
// would split at either one. NUL is refused as well.
std::string CheckedSeparators(const std::wstring& separators)
{
    VELMORA_ASSERT_MSG(
        std::all_of(separators.begin(), separators.end(), [](wchar_t c) { return c > 0 && c < 0x80; }),
        L"Tokenizer separators must be ASCII characters.");
    return ToUtf8String(separators);
}
} // namespace

std::wstring toLower(const std::wstring& text)
{
    const std::size_t ascii = AsciiLength(text);
    // Compare with npos, not zero: zero is a valid length, for empty text or text that starts with
    // a NUL.
    if (ascii != std::wstring::npos)
        return FoldAscii(text, ascii, L'A', L'Z');
    return ToWideString(Poco::UTF8::toLower(ToUtf8String(text)));
}

std::wstring& toLowerInPlace(std::wstring& text)
{
    // ASCII text without a NUL is folded where it stands, without a copy.
    if (AsciiLength(text) == text.size())
    {
        for (wchar_t& c : text)
        {
            if (c >= L'A' && c <= L'Z')
                c = static_cast<wchar_t>(c ^ 0x20);
        }
        return text;
    }
    // Reached for non-ASCII text and for text holding a NUL. L"AB\0C" has size 4 but ASCII length
    // 2, so it comes back as L"ab"; the length may therefore change here.
    text = toLower(text);
    return text;
}

std::wstring toUpper(const std::wstring& text)
{
    const std::size_t ascii = AsciiLength(text);
    if (ascii != std::wstring::npos)
        return FoldAscii(text, ascii, L'a', L'z');
    return ToWideString(Poco::UTF8::toUpper(ToUtf8String(text)));
}

int icompare(const std::wstring& a, const std::wstring& b)
{
    return Poco::UTF8::icompare(ToUtf8String(a), ToUtf8String(b));
}

int icompare(const std::wstring& a, const wchar_t* b)
{
    return icompare(a, std::wstring(b ? b : L""));
}

// The two ends close in on each other: for L" a b " first stops at 1 and last at 4, giving L"a b".
// In all-blank text first reaches the end, the second loop does not run and the result is empty.
std::wstring trim(const std::wstring& text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsPocoSpace(text[first]))
        ++first;
    while (last > first && IsPocoSpace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// With a text of 3 characters a start of 10 becomes 3, where a non-empty from cannot match.
std::wstring& replaceInPlace(std::wstring& text, const std::wstring& from, const std::wstring& to,
                             std::size_t start)
{
    // Poco's own template carries the "from.size() > 0" check; it would read past the
    // end for a start beyond the text, so clamp first.
    return Poco::replaceInPlace(text, from, to, std::min(start, text.size()));
}

std::wstring& replaceInPlace(std::wstring& text, const wchar_t* from, const wchar_t* to, std::size_t start)
{
    // Poco's pointer form measures with strlen and so cannot take wide text; keep its
    // precondition and its message.
    poco_check_ptr(from);
    poco_assert(*from);
    // A null to deletes each match: L"a-b" with from L"-" becomes L"ab".
    return replaceInPlace(text, std::wstring(from), std::wstring(to ? to : L""), start);
}

std::wstring replace(const std::wstring& text, const std::wstring& from, const std::wstring& to,
                     std::size_t start)
{
    std::wstring result(text);
    replaceInPlace(result, from, to, start);
    return result;
}

std::wstring replace(const std::wstring& text, const wchar_t* from, const wchar_t* to, std::size_t start)
{
    std::wstring result(text);
    replaceInPlace(result, from, to, start);
    return result;
}

// Poco's template works on wide characters directly, so one character is one position in the sets.
// Example: fromSet L"ab" and toSet L"x" turn L"cab" into L"cx".
std::wstring translate(const std::wstring& text, const std::wstring& fromSet, const std::wstring& toSet)
{
    return Poco::translate(text, fromSet, toSet);
}

std::wstring format(const std::wstring& fmt, const Poco::Any& a1)
{
    return FormatPrepared(fmt, {&a1});
}

std::wstring format(const std::wstring& fmt, const Poco::Any& a1, const Poco::Any& a2)
{
    try
    {
        return FormatPrepared(fmt, {&a1, &a2});
    }
    catch (const Poco::BadCastException& exception)
    {
        LogBadCast(exception);
        // The caller gets the text with its specifiers unfilled, and only the log tells of the
        // failure. Exceptions of other types pass through.
        return fmt;
    }
}

std::wstring format(const std::wstring& fmt, const Poco::Any& a1, const Poco::Any& a2, const Poco::Any& a3,
                    const Poco::Any& a4)
{
    try
    {
        return FormatPrepared(fmt, {&a1, &a2, &a3, &a4});
    }
    catch (const Poco::BadCastException& exception)
    {
        LogBadCast(exception);
        return fmt;
    }
}

std::wstring NumberFormatter::format(int value)
{
    return ToWideString(Poco::NumberFormatter::format(value));
}

std::wstring NumberFormatter::format(unsigned value)
{
    return ToWideString(Poco::NumberFormatter::format(value));
}

// Without the long forms, a call with a long would be ambiguous between int and unsigned.
std::wstring NumberFormatter::format(long value)
{
    return ToWideString(Poco::NumberFormatter::format(value));
}

std::wstring NumberFormatter::format(unsigned long value)
{
    return ToWideString(Poco::NumberFormatter::format(value));
}

bool NumberParser::tryParse(const std::wstring& text, int& value)
{
    const std::string utf8 = ToUtf8String(text);
    int parsed = 0;
    if (!IsNumber(utf8) || !Poco::NumberParser::tryParse(utf8, parsed, NoThousandSeparator))
        return false;
    // Poco writes to a local, so the caller's value changes only after both checks have passed.
    value = parsed;
    return true;
}

bool NumberParser::tryParse64(const std::wstring& text, Poco::Int64& value)
{
    return tryParse64(ToUtf8String(text), value);
}

bool NumberParser::tryParse64(const std::string& utf8, Poco::Int64& value)
{
    Poco::Int64 parsed = 0;
    if (!IsNumber(utf8) || !Poco::NumberParser::tryParse64(utf8, parsed, NoThousandSeparator))
        return false;
    value = parsed;
    return true;
}

int NumberParser::parse(const std::wstring& text)
{
    int value = 0;
    // Zero is a valid number, so failure is told by tryParse's answer and not by the value.
    if (!tryParse(text, value))
        throw Poco::SyntaxException("Not a valid integer", ToUtf8String(text));
    return value;
}

// options is a plain int so that the bits can be combined. For L"a, ,b" split at L",", 0 gives
// three tokens with a blank in the middle, TOK_TRIM makes that one empty, and both bits together
// leave only a and b.
StringTokenizer::StringTokenizer(const std::wstring& text, const std::wstring& separators, int options)
    : m_tokenizer(ToUtf8String(text), CheckedSeparators(separators), options)
{
}

std::size_t StringTokenizer::count() const
{
    return m_tokenizer.count();
}

std::wstring StringTokenizer::operator[](std::size_t index) const
{
    // Converts anew on each call and returns a copy, so a loop that uses a token repeatedly should
    // keep it.
    return ToWideString(m_tokenizer[index]);
}
} // namespace PocoWrapper
