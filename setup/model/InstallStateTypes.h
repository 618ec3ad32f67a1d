// The installed and installing states of a feature, instance or DU. The install-states
// layer names them in logs and dumps; the model layer needs them for IFeatureInfo.
#pragma once

#include <cstdint>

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
