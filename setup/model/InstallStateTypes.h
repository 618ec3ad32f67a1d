// The installed and installing states of a feature, instance or DU, and the texts under
// which logs and dumps name them. The model layer needs the states for IFeatureInfo.
#pragma once

#include <cstdint>
#include <string>

/// What is on the machine now. Plain signed 32-bit values; stored and compared as such.
enum class InstalledState : std::int32_t
{
    Absent = 0,
    Installed = 1,
    Unknown_Instance = 2,
    Broken = 3,
    CorruptInventory = 4,
    Install_Incomplete = 5
};

/// What a run is to do.
enum class InstallingState : std::int32_t
{
    NoChange = 0,
    Install = 1,
    Uninstall = 2,
    Unknown_Instance = 3,
    Repair = 4,
    Patch = 5
};

/// "Absent", "Installed", "Unknown_Instance", "Broken", "CorruptInventory",
/// "Install_Incomplete"; "UnknownInstalledState" for any value outside the enumeration.
std::wstring InstalledStateToString(InstalledState state);

/// "NoChange", "Install", "Uninstall", "Unknown_Instance", "Repair", "Patch";
/// "*** Unrecognized InstallingState ***" for any value outside the enumeration.
std::wstring InstallingStateToString(InstallingState state);
