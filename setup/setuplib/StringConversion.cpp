/*
 * Each conversion hands a pointer and a length to the UTF-8 codec of the platform layer. The two
 * that take raw pointers return a buffer whose text points into a heap string held by its owner,
 * so the text stays valid while a copy of that owner lives.
 */
#include "setuplib/StringConversion.h"

#include "platform/Utf8Codec.h"

#include <boost/make_shared.hpp>
#include <cstring>
#include <cwchar>

std::string ToUtf8String(const std::wstring& text)
{
    return Platform::EncodeUtf8(text.data(), text.size());
}

std::wstring ToWideString(const std::string& text)
{
    return Platform::DecodeUtf8(text.data(), text.size());
}

Utf8Buffer ToUtf8Buffer(const wchar_t* text)
{
    Utf8Buffer buffer;
    // Null input leaves text null, while an empty input gives a non-null pointer.
    if (text == nullptr)
        return buffer;
    auto owner = boost::make_shared<const std::string>(Platform::EncodeUtf8(text, std::wcslen(text)));
    buffer.text = owner->c_str();
    buffer.owner = owner;
    return buffer;
}

WideBuffer ToWideBuffer(const char* text)
{
    WideBuffer buffer;
    if (text == nullptr)
        return buffer;
    auto owner = boost::make_shared<const std::wstring>(Platform::DecodeUtf8(text, std::strlen(text)));
    buffer.text = owner->c_str();
    buffer.owner = owner;
    return buffer;
}

std::string WideToUtf8(const std::wstring& text)
{
    return ToUtf8String(text);
}

std::wstring Utf8ToWide(const std::string& text)
{
    return ToWideString(text);
}
