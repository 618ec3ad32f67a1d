#include "model/InstallStateTypes.h"

// A stored or computed value may lie outside the enumeration: each switch names every
// enumerator and leaves such a value to the text after it.

std::wstring InstalledStateToString(InstalledState state)
{
    switch (state)
    {
    case InstalledState::Absent:
        return L"Absent";
    case InstalledState::Installed:
        return L"Installed";
    case InstalledState::Unknown_Instance:
        return L"Unknown_Instance";
    case InstalledState::Broken:
        return L"Broken";
    case InstalledState::CorruptInventory:
        return L"CorruptInventory";
    case InstalledState::Install_Incomplete:
        return L"Install_Incomplete";
    }
    return L"UnknownInstalledState";
}

std::wstring InstallingStateToString(InstallingState state)
{
    switch (state)
    {
    case InstallingState::NoChange:
        return L"NoChange";
    case InstallingState::Install:
        return L"Install";
    case InstallingState::Uninstall:
        return L"Uninstall";
    case InstallingState::Unknown_Instance:
        return L"Unknown_Instance";
    case InstallingState::Repair:
        return L"Repair";
    case InstallingState::Patch:
        return L"Patch";
    }
    return L"*** Unrecognized InstallingState ***";
}
