// A stand-in for "actioncheck" for the tests of the engine's start-up check. Its
// ActionCheck answers the number in VELMORA_ACTIONCHECK_ANSWER (0 without it) and, when
// VELMORA_ACTIONCHECK_RECORD names a file, writes there the values its context gives for
// the engine's properties an action sees, one "name=value" line each.
//
// Nothing may escape into the engine: every failure answers 1.
#include "velmora/sequencing/ActionEntryPoint.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
std::string ToUtf8(const std::wstring& text)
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
        else
        {
            utf8 += static_cast<char>(0xF0 | (c >> 18));
            utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}
} // namespace

VELMORA_ACTION_ENTRY_POINT(ActionCheck)
{
    try
    {
        if (const char* record = std::getenv("VELMORA_ACTIONCHECK_RECORD"))
        {
            std::ofstream out(record, std::ios::binary);
            for (const wchar_t* name : {L"$product.shortname", L"$du.id", L"$du.dir", L"$du.actionsdir",
                                        L"$action.invocationdata.dir", L"$velmora$folder"})
            {
                const boost::shared_ptr<std::wstring> value = context->GetArgument(name);
                out << ToUtf8(name) << "=" << (value ? ToUtf8(*value) : std::string("<null>")) << "\n";
            }
            const boost::shared_ptr<std::wstring> objectModel = data->getObjectModel();
            out << "objectModel=" << (objectModel ? ToUtf8(*objectModel) : std::string("<null>")) << "\n";
        }
        const char* answer = std::getenv("VELMORA_ACTIONCHECK_ANSWER");
        return answer != nullptr ? std::atoi(answer) : 0;
    }
    catch (...)
    {
        return 1;
    }
}
