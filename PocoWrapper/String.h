// Wide-text faces of Poco's string, number and tokenizer functions. Each converts its
// wide arguments to UTF-8 (setuplib/StringConversion.h), calls Poco and converts the
// result back; names stay Poco's lower-camel ones.
#pragma once

#include <Poco/Any.h>
#include <Poco/StringTokenizer.h>
#include <Poco/Types.h>
#include <cstddef>
#include <string>

namespace PocoWrapper
{
/// Lower-cased copy through Poco's UTF-8 case folding (so non-ASCII letters fold too).
std::wstring toLower(const std::wstring& text);
/// As toLower, written back into the argument.
std::wstring& toLowerInPlace(std::wstring& text);
/// Upper-cased copy through Poco's UTF-8 case folding.
std::wstring toUpper(const std::wstring& text);

/// Three-way comparison ignoring case (Poco::UTF8::icompare on the UTF-8 copies).
int icompare(const std::wstring& a, const std::wstring& b);
/// As above; a null b compares like an empty text.
int icompare(const std::wstring& a, const wchar_t* b);

/// Copy without leading and trailing space, tab, line feed, vertical tab, form feed
/// and carriage return. Other characters (no-break space among them) stay.
std::wstring trim(const std::wstring& text);

/// From position start on (earlier characters are kept as they are), replaces each
/// occurrence of from by to, left to right, never searching inserted text again.
/// An empty from raises Poco::AssertionViolationException ("from.size() > 0" /
/// "*from"); a start beyond the end replaces nothing.
std::wstring& replaceInPlace(std::wstring& text, const std::wstring& from, const std::wstring& to,
                             std::size_t start = 0);
std::wstring& replaceInPlace(std::wstring& text, const wchar_t* from, const wchar_t* to,
                             std::size_t start = 0);
std::wstring replace(const std::wstring& text, const std::wstring& from, const std::wstring& to,
                     std::size_t start = 0);
std::wstring replace(const std::wstring& text, const wchar_t* from, const wchar_t* to, std::size_t start = 0);

/// Each character at position i of fromSet becomes toSet[i], or is dropped when toSet
/// is shorter; characters outside fromSet stay.
std::wstring translate(const std::wstring& text, const std::wstring& fromSet, const std::wstring& toSet);

/// Poco::format with wide format text and result. Arguments holding std::wstring,
/// const wchar_t*, const char* or char* are handed to Poco as UTF-8 std::string;
/// any other content goes through unchanged, so pass the exact type the specifier
/// wants ("%d" int, "%Ld" Poco::Int64, "%u" unsigned, "%lu" unsigned long).
/// Poco 1.11 writes "[ERRFMT]" for a mismatched argument instead of raising. Should
/// Poco::BadCastException be raised, the one-argument form passes it on while the
/// two- and four-argument forms log it and return the format text unchanged.
std::wstring format(const std::wstring& fmt, const Poco::Any& a1);
std::wstring format(const std::wstring& fmt, const Poco::Any& a1, const Poco::Any& a2);
std::wstring format(const std::wstring& fmt, const Poco::Any& a1, const Poco::Any& a2, const Poco::Any& a3,
                    const Poco::Any& a4);

/// Decimal text of a number as wide text (Poco::NumberFormatter).
class NumberFormatter
{
  public:
    NumberFormatter() = delete;
    static std::wstring format(int value);
    static std::wstring format(unsigned value);
    static std::wstring format(long value);
    /// Also takes std::size_t, so counts need no cast.
    static std::wstring format(unsigned long value);
};

/// Decimal integers from wide text (Poco::NumberParser on the UTF-8 copy). Leading
/// white space is allowed; a sign alone, thousands separators and anything after
/// the digits are not numbers.
class NumberParser
{
  public:
    NumberParser() = delete;
    /// True and value set when the text is a signed 32-bit decimal number; value is
    /// left alone otherwise.
    static bool tryParse(const std::wstring& text, int& value);
    static bool tryParse64(const std::wstring& text, Poco::Int64& value);
    /// As above for UTF-8 text read from a file, with no trip through wide text.
    static bool tryParse64(const std::string& utf8, Poco::Int64& value);
    /// The value; raises Poco::SyntaxException when the text is no such number.
    static int parse(const std::wstring& text);
};

/// Poco's tokenizer over the UTF-8 copies of a wide text and its separators; keeps the
/// UTF-8 tokens and hands each out as wide text. Options are Poco's bits
/// (TOK_IGNORE_EMPTY 1, TOK_TRIM 2). Separators must be ASCII characters: Poco splits
/// bytes, and a multi-byte separator would cut characters apart (an assertion).
class StringTokenizer
{
  public:
    enum Options
    {
        TOK_IGNORE_EMPTY = Poco::StringTokenizer::TOK_IGNORE_EMPTY,
        TOK_TRIM = Poco::StringTokenizer::TOK_TRIM
    };

    StringTokenizer(const std::wstring& text, const std::wstring& separators, int options = 0);

    std::size_t count() const;
    /// The token as wide text; raises Poco::RangeException past the last token.
    std::wstring operator[](std::size_t index) const;

  private:
    Poco::StringTokenizer m_tokenizer;
};
} // namespace PocoWrapper
