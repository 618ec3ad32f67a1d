// How the DU sequencer activates a DU, as its seed's "activation" attribute names it.
#pragma once

#include <cstdint>

/// The values are part of the model's contract with the sequencer and the manifest.
enum class ActivationType : std::int32_t
{
    Default = 0,           ///< "default", or no attribute
    Management = 1,        ///< "management"
    ProductManagement = 2, ///< "productmanagement"
    Static = 3             ///< "static"
};
