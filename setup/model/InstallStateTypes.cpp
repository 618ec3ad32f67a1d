#include "model/InstallStateTypes.h"

std::wstring InstalledStateToString(InstalledState state)
{
    // A stored or computed value may lie outside the enumeration; it gets the last text.
    switch (static_cast<std::int32_t>(state))
    {
    case 0:
        return L"Absent";
    case 1:
        return L"Installed";
    case 2:
        return L"Unknown_Instance";
    case 3:
        return L"Broken";
    case 4:
        return L"CorruptInventory";
    case 5:
        return L"Install_Incomplete";
    default:
        return L"UnknownInstalledState";
    }
}

std::wstring InstallingStateToString(InstallingState state)
{
    switch (static_cast<std::int32_t>(state))
    {
    case 0:
        return L"NoChange";
    case 1:
        return L"Install";
    case 2:
        return L"Uninstall";
    case 3:
        return L"Unknown_Instance";
    case 4:
        return L"Repair";
    case 5:
        return L"Patch";
    default:
        return L"*** Unrecognized InstallingState ***";
    }
}
