/*
 * Small text helpers without shared state: each works on its arguments alone, apart from the time
 * stamp, which reads the clock. Truth words and list lookup lean on the Poco wrapper, while path
 * normalisation is built from SplitString and TrimBlanks.
 */
#include "setuplib/StringUtils.h"

#include "PocoWrapper/String.h"
#include "setuplib/StringConversion.h"

#include <Poco/Unicode.h>
#include <cstdint>
#include <ctime>

std::wstring ToLowerAscii(const std::wstring& text)
{
    std::wstring result(text);
    for (wchar_t& c : result)
    {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return result;
}

std::wstring ToLower(const std::wstring& text)
{
    return PocoWrapper::toLower(text);
}

wchar_t TowLower(wchar_t c)
{
    // Values outside Unicode are no characters: nothing to fold.
    if (static_cast<std::uint32_t>(c) > 0x10FFFF)
        return c;
    // The unsigned cast in the check above also turns negative values into huge ones, so they
    // never reach Poco.
    return static_cast<wchar_t>(Poco::Unicode::toLower(static_cast<int>(c)));
}

std::wstring TowLower(const std::wstring& text)
{
    std::wstring result(text);
    for (wchar_t& c : result)
        c = TowLower(c);
    return result;
}

bool IsTrueString(const std::wstring& text)
{
    const std::wstring word = PocoWrapper::toLower(PocoWrapper::trim(text));
    return word == L"true" || word == L"yes" || word == L"on" || word == L"1";
}

bool IsFalseString(const std::wstring& text)
{
    const std::wstring word = PocoWrapper::toLower(PocoWrapper::trim(text));
    return word == L"false" || word == L"no" || word == L"off" || word == L"0";
}

std::wstring BoolToString(bool flag)
{
    return flag ? L"true" : L"false";
}

void TrimBlanks(std::wstring& text)
{
    const std::size_t first = text.find_first_not_of(L' ');
    if (first == std::wstring::npos)
    {
        text.clear();
        return;
    }
    // The tail goes first: cutting it does not move the index in first, which then equals the
    // number of leading blanks to erase.
    text.erase(text.find_last_not_of(L' ') + 1);
    text.erase(0, first);
}

void SplitString(const std::wstring& text, std::vector<std::wstring>& pieces, const std::wstring& delimiters)
{
    std::size_t start = text.find_first_not_of(delimiters);
    while (start != std::wstring::npos)
    {
        // For ";a;;b" split at ";", start is 1 and end 2, giving "a"; the next start is 4, and
        // with no delimiter left "b" runs to the end and stops the loop.
        const std::size_t end = text.find_first_of(delimiters, start);
        pieces.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        start = end == std::wstring::npos ? end : text.find_first_not_of(delimiters, end);
    }
}

bool IsInSemicolonList(const std::wstring& value, const std::wstring& list)
{
    // Empty tokens are kept below, so without this check an empty value would match the gap in
    // "a;;b".
    if (value.empty())
        return false;
    const PocoWrapper::StringTokenizer tokens(list, L";", PocoWrapper::StringTokenizer::TOK_TRIM);
    for (std::size_t i = 0; i < tokens.count(); ++i)
    {
        if (PocoWrapper::icompare(tokens[i], value) == 0)
            return true;
    }
    return false;
}

bool HasTrailingBackslash(const std::wstring& text)
{
    return !text.empty() && text.back() == NativeSeparator;
}

std::wstring AddTrailingBackslash(const std::wstring& text)
{
    // An empty folder stays empty, so JoinPath does not turn a relative name into one under the
    // root.
    if (text.empty() || HasTrailingBackslash(text))
        return text;
    return text + NativeSeparator;
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name)
{
    return AddTrailingBackslash(folder) + name;
}

std::wstring ToNativeSeparators(const std::wstring& text)
{
    std::wstring result(text);
    for (wchar_t& c : result)
    {
        if (c == L'\\')
            c = NativeSeparator;
    }
    return result;
}

std::wstring NormalizeNativePath(const std::wstring& text)
{
    std::vector<std::wstring> pieces;
    SplitString(text, pieces, L"/");
    if (pieces.empty())
        return text;

    // There is at least one piece here, so the search finds a position, and that position is the
    // count of leading slashes: "//a/ b /" has 2 and becomes "//a/b".
    std::wstring result(text.find_first_not_of(L'/'), L'/');
    for (std::size_t i = 0; i < pieces.size(); ++i)
    {
        TrimBlanks(pieces[i]);
        if (i > 0)
            result += L'/';
        result += pieces[i];
    }
    return result;
}

std::wstring NormalizePath(const std::wstring& text)
{
    std::wstring slashed(text);
    for (wchar_t& c : slashed)
    {
        if (c == L'\\')
            c = L'/';
    }
    return NormalizeNativePath(slashed);
}

std::wstring GetTimestampString()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[1024];
    // The length excludes the terminating zero; with a four-digit year it is 19, far below the
    // buffer size.
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y.%m.%d.%H.%M.%S", &local);
    return ToWideString(std::string(buffer, length));
}
