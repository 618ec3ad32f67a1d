// The setup core DU, which every product is run with: its id, and the qualified ids of
// the properties of it that the engine reads (the install root, the UI language, the
// restart flag, the DU caching policy).
#pragma once

#include "setuplib/DUID.h"

#include <string>

/// The id of the setup core DU: "setup.core.prime-4.0-core".
const RefID& GetSetupCoreDUId();

/// The name of the setup core DU's folder below a DU root (the media's "dunit" folder, or
/// the DU cache): its neutral ResolvedID, "setup.core.prime-4.0-core-nu".
const std::wstring& GetSetupCoreDUFolderName();

/// The qualified id of a property of the setup core DU: "setup.core.prime-4.0-core$"
/// followed by the name ("InstallDir", "SetupUILanguage", ...).
std::wstring GetSetupCorePropertyId(const std::wstring& name);
