// Text of the sample plug-ins written to files and paths as UTF-8. The plug-ins link
// nothing of the engine, so they carry this small conversion of their own.
#pragma once

#include <cstdint>
#include <string>

namespace pluginsupport
{
/// The wide text as UTF-8; a value beyond the last code point becomes U+FFFD.
inline std::string ToUtf8(const std::wstring& text)
{
    std::string utf8;
    for (const wchar_t wide : text)
    {
        const auto c = static_cast<std::uint32_t>(wide);
        if (c < 0x80)
        {
            utf8 += static_cast<char>(c);
        }
        else if (c < 0x800)
        {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x110000)
        {
            utf8 += static_cast<char>(0xF0 | (c >> 18));
            utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            utf8 += "\xEF\xBF\xBD";
        }
    }
    return utf8;
}
} // namespace pluginsupport
