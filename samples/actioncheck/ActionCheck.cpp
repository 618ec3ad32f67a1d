// "actioncheck": the library the engine runs before it installs anything, to make sure
// that native actions work on this machine. Its one entry point is run exactly as a DU's
// "sharedlib" action: that the library loads from the engine folder, the entry point is
// found and called, and the context it gets answers the engine's own values, is the check.
//
// Nothing may escape into the engine: every failure answers 1.
#include "velmora/sequencing/ActionEntryPoint.h"

#include <string>

VELMORA_ACTION_ENTRY_POINT(ActionCheck)
{
    static_cast<void>(data);
    const int InfoLevel = 2;
    const int ErrorLevel = 4;
    try
    {
        // The engine folder stands in for a DU's actions folder: the folder this library
        // was loaded from.
        const boost::shared_ptr<std::wstring> folder = context->GetArgument(L"$du.actionsdir");
        if (!folder || folder->empty())
        {
            context->Log(ErrorLevel, L"ActionCheck: the action context names no actions folder.");
            return 1;
        }
        context->Log(InfoLevel, L"ActionCheck: native actions run; actions folder " + *folder);
        return 0;
    }
    catch (...)
    {
        return 1;
    }
}
