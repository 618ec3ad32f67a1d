// What a run does with the product as a whole.
#pragma once

#include <cstdint>

/// A plain signed 32-bit value, stored as such with a transaction. Unknown marks a run
/// that resumes a transaction whose mode is not known yet.
enum class InstallMode : std::int32_t
{
    Install = 0,
    Uninstall = 1,
    Maintenance = 2,
    Repair = 3,
    Modify = 4,
    Upgrade = 5,
    Unknown = 6
};
