// Text of the sample plug-ins written to files and paths as UTF-8, and read back. The
// plug-ins link nothing of the engine, so they carry this small conversion of their own.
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

/// The UTF-8 text as wide text; a byte that starts no valid sequence becomes U+FFFD.
inline std::wstring FromUtf8(const std::string& text)
{
    std::wstring wide;
    for (std::size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xE  ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 0;
        std::uint32_t c = length == 1   ? lead
                          : length == 2 ? (lead & 0x1F)
                          : length == 3 ? (lead & 0x0F)
                                        : (lead & 0x07);
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
        for (int k = 1; valid && k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid)
        {
            wide += static_cast<wchar_t>(0xFFFD);
            ++i;
            continue;
        }
        wide += static_cast<wchar_t>(c);
        i += static_cast<std::size_t>(length);
    }
    return wide;
}
} // namespace pluginsupport
