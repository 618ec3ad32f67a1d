#include "platform/Utf8Codec.h"

#include <cstdint>
#include <cstring>

namespace Platform
{
namespace
{
const wchar_t Replacement = 0xFFFD;

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

/// Decodes the multi-byte sequence whose lead byte is at bytes[i] (not ASCII, not NUL)
/// and moves i past it: past the lead and the continuation bytes taken, so that an
/// invalid sequence is skipped as one. False for a sequence that is no character: a byte
/// that cannot lead, one cut short (by the end, a NUL or a byte that does not continue
/// it), an overlong form, a surrogate or a value above U+10FFFF.
bool DecodeSequence(const unsigned char* bytes, std::size_t length, std::size_t& i, char32_t& cp)
{
    const unsigned char lead = bytes[i];
    std::size_t need = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0)
    {
        need = 1;
        cp = lead & 0x1F;
        minimum = 0x80;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        need = 2;
        cp = lead & 0x0F;
        minimum = 0x800;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        need = 3;
        cp = lead & 0x07;
        minimum = 0x10000;
    }
    else
    {
        ++i;
        return false;
    }
    std::size_t taken = 1;
    bool complete = true;
    for (std::size_t k = 0; k < need; ++k)
    {
        if (i + taken >= length || bytes[i + taken] == 0 || !IsContinuation(bytes[i + taken]))
        {
            complete = false;
            break;
        }
        cp = (cp << 6) | (bytes[i + taken] & 0x3F);
        ++taken;
    }
    i += taken;
    return complete && cp >= minimum && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80)
    {
        out.push_back(static_cast<char>(cp));
    }
    else if (cp < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else if (cp < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}
} // namespace

std::wstring DecodeUtf8(const char* text, std::size_t length)
{
    std::wstring out;
    if (text == nullptr)
        return out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // Text that is ASCII up to its end or its NUL, nearly all of what seeds and paths
    // hold, is widened in one pass into a result made at its size.
    std::size_t ascii = 0;
    while (ascii < length && bytes[ascii] != 0 && bytes[ascii] < 0x80)
        ++ascii;
    if (ascii == length || bytes[ascii] == 0)
        return std::wstring(bytes, bytes + ascii);
    // Otherwise written through a pointer into a result sized for the worst case (one
    // character per byte) and cut to size at the end.
    out.resize(length);
    wchar_t* const first = &out[0];
    wchar_t* written = first;
    for (std::size_t i = 0; i < ascii; ++i)
        *written++ = static_cast<wchar_t>(bytes[i]);
    std::size_t i = ascii;
    while (i < length)
    {
        const unsigned char lead = bytes[i];
        if (lead != 0 && lead < 0x80)
        {
            *written++ = static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        if (lead == 0)
            break;
        char32_t cp = 0;
        *written++ = DecodeSequence(bytes, length, i, cp) ? static_cast<wchar_t>(cp) : Replacement;
    }
    out.resize(static_cast<std::size_t>(written - first));
    return out;
}

bool IsValidUtf8(const char* text, std::size_t length)
{
    if (text == nullptr)
        return length == 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length)
    {
        if (bytes[i] == 0)
            return false;
        if (bytes[i] < 0x80)
        {
            ++i;
            continue;
        }
        char32_t cp = 0;
        if (!DecodeSequence(bytes, length, i, cp))
            return false;
    }
    return true;
}

bool DecodeValidUtf8(const char* bytes, std::size_t length, std::wstring& text)
{
    text.resize(length);
    if (length == 0)
        return true;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    wchar_t* const first = &text[0];
    wchar_t* written = first;
    std::size_t i = 0;
    bool valid = true;
    const std::uint64_t ones = 0x0101010101010101ULL;
    const std::uint64_t highBits = 0x8080808080808080ULL;
    while (i < length)
    {
        // ASCII, nearly all outside text, eight bytes at a time: a byte with its high bit
        // set, or a NUL, ends the run and is looked at alone.
        for (; i + 8 <= length; i += 8)
        {
            std::uint64_t word = 0;
            std::memcpy(&word, in + i, 8);
            if (((word | ((word - ones) & ~word)) & highBits) != 0)
                break;
            for (std::size_t k = 0; k < 8; ++k)
                *written++ = static_cast<wchar_t>(in[i + k]);
        }
        if (i == length)
            break;
        const unsigned char lead = in[i];
        if (lead != 0 && lead < 0x80)
        {
            *written++ = static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        char32_t cp = 0;
        if (lead == 0 || !DecodeSequence(in, length, i, cp))
        {
            valid = false;
            break;
        }
        *written++ = static_cast<wchar_t>(cp);
    }
    text.resize(static_cast<std::size_t>(written - first));
    return valid;
}

std::string EncodeUtf8(const wchar_t* text, std::size_t length)
{
    std::string out;
    if (text == nullptr)
        return out;
    // ASCII text, the common case, is written in one pass through a pointer into a result
    // made at the text's size, then cut where the ASCII ends.
    out.resize(length);
    char* const written = length > 0 ? &out[0] : nullptr;
    std::size_t ascii = 0;
    for (; ascii < length && text[ascii] > 0 && text[ascii] < 0x80; ++ascii)
        written[ascii] = static_cast<char>(text[ascii]);
    out.resize(ascii);
    for (std::size_t i = ascii; i < length && text[i] != 0; ++i)
    {
        auto cp = static_cast<char32_t>(text[i]);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = Replacement;
        AppendUtf8(out, cp);
    }
    return out;
}
} // namespace Platform
