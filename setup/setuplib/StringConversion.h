// Conversions between the engine's wide text and UTF-8, used at every Poco, XML and
// file boundary. All stop at the first NUL; invalid input becomes U+FFFD.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

/// A converted zero-terminated text and the shared owner of its memory; text is
/// null when there was nothing to convert (a null input).
struct Utf8Buffer
{
    const char* text = nullptr;
    boost::shared_ptr<const std::string> owner;
};

struct WideBuffer
{
    const wchar_t* text = nullptr;
    boost::shared_ptr<const std::wstring> owner;
};

std::string ToUtf8String(const std::wstring& text);
std::wstring ToWideString(const std::string& text);
Utf8Buffer ToUtf8Buffer(const wchar_t* text);
WideBuffer ToWideBuffer(const char* text);
std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);
