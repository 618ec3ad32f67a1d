#include "platform/Utf8Codec.h"

namespace Platform
{
namespace
{
const wchar_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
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
    out.reserve(length);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length && bytes[i] != 0)
    {
        const unsigned char lead = bytes[i];
        if (lead < 0x80)
        {
            out.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        }
        std::size_t need = 0;
        char32_t cp = 0;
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
            out.push_back(kReplacement);
            ++i;
            continue;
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
        if (!complete || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            out.push_back(kReplacement);
        else
            out.push_back(static_cast<wchar_t>(cp));
    }
    return out;
}

std::string EncodeUtf8(const wchar_t* text, std::size_t length)
{
    std::string out;
    if (text == nullptr)
        return out;
    out.reserve(length);
    for (std::size_t i = 0; i < length && text[i] != 0; ++i)
    {
        auto cp = static_cast<char32_t>(text[i]);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = kReplacement;
        AppendUtf8(out, cp);
    }
    return out;
}
} // namespace Platform
