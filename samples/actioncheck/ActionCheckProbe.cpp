// A stand-in for "actioncheck" for the tests of the engine's start-up check. Its
// ActionCheck answers the number in VELMORA_ACTIONCHECK_ANSWER (0 without it) and, when
// VELMORA_ACTIONCHECK_RECORD names a file, writes there the values its context gives for
// the engine's properties an action sees, one "name=value" line each.
//
// Nothing may escape into the engine: every failure answers 1.
#include "PluginUtf8.h"
#include "velmora/sequencing/ActionEntryPoint.h"

#include <cstdlib>
#include <fstream>
#include <string>

using pluginsupport::ToUtf8;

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
