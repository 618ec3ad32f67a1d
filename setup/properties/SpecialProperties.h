// The engine's own "$" properties: the records its callers fill, and the factories
// that turn them, with the facts of the machine, into special property banks.
#pragma once

#include "properties/SpecialPropertyBank.h"
#include "setuplib/ObjectModel.h"

#include <boost/shared_ptr.hpp>
#include <string>

/// The engine-wide values ("$isSilent", "$velmora$folder", "$logs.folder", "$debug").
struct EngineSpecialProperties
{
    /// userErrorLog is derived: the logs folder followed by "user.errors.log".
    EngineSpecialProperties(const std::wstring& isSilent, const std::wstring& engineFolder,
                            const std::wstring& logsFolder, const std::wstring& debug);

    std::wstring isSilent; ///< "true" or "false"
    std::wstring engineFolder;
    std::wstring logsFolder;
    std::wstring debug;        ///< "true" or "false"
    std::wstring userErrorLog; ///< not turned into a property
};

/// One DU's values while its actions run. The constructor takes the last two in the
/// opposite order from the one in which they are stored.
struct DUSpecialProperties
{
    DUSpecialProperties(const std::wstring& duId, const std::wstring& duFolder,
                        const std::wstring& invocationDataFolder, const std::wstring& actionsFolder);

    std::wstring duId;                 ///< "$du.id"
    std::wstring duFolder;             ///< "$du.dir"
    std::wstring actionsFolder;        ///< "$du.actionsdir"
    std::wstring invocationDataFolder; ///< "$action.invocationdata.dir"
};

/// The product being installed; every text empty and the object model neutral
/// until the driver fills it.
struct ProductSpecialProperties
{
    std::wstring shortName;
    std::wstring installiverseId;
    std::wstring productDUFolder;
    std::wstring productDUId;
    ObjectModel::ObjectModel targetObjectModel = ObjectModel::nu;
    std::wstring availableUILanguages;   ///< sorted codes joined by ";"
    std::wstring availableLanguagePacks; ///< locales joined by ";"
};

/// The product's UI folders, each ending in the native separator.
struct UIFolderSpecialProperties
{
    std::wstring dialogFileFolder;      ///< "$dialog.file.dir"
    std::wstring uiBinaryFolder;        ///< "$ui.binary.dir"
    std::wstring uiResourcesFolder;     ///< "$ui.resources.dir"
    std::wstring dialogUITextFolder;    ///< "$dialog.uitext.dir"
    std::wstring productUITextFolder;   ///< "$product.uitext.dir"
    std::wstring frameworkUITextFolder; ///< "$framework.uitext.dir"
};

/// "$InstallMode" ("new", "maintenance", "upgrade", "uninstall") and "$wasCanceled".
struct InstallModeSpecialProperties
{
    std::wstring installMode;
    bool wasCanceled = false;
};

/// The operating-system, separator and engine values, from the process-wide system
/// facts (Platform::GetSystemFacts) as they are at this moment.
void AddCommonSpecialProperties(SpecialPropertyBank& bank, const EngineSpecialProperties& engine);
/// "$user.name" and "$user.home" (each left out when the machine cannot tell it), the
/// product values and the product's folders.
void AddProductSpecialProperties(SpecialPropertyBank& bank, const ProductSpecialProperties& product,
                                 const UIFolderSpecialProperties& folders);
void AddInstallModeSpecialProperties(SpecialPropertyBank& bank,
                                     const InstallModeSpecialProperties& installMode);
void AddDUSpecialProperties(SpecialPropertyBank& bank, const DUSpecialProperties& du);

/// A new bank with the common, product, folder and install-mode values.
boost::shared_ptr<SpecialPropertyBank> CreateProductSpecialPropertyBank(
    const ProductSpecialProperties& product, const UIFolderSpecialProperties& folders,
    const InstallModeSpecialProperties& installMode, const EngineSpecialProperties& engine);

/// A new bank with the common values and one DU's values (no user or product values).
boost::shared_ptr<SpecialPropertyBank> CreateDUSpecialPropertyBank(const DUSpecialProperties& du,
                                                                   const EngineSpecialProperties& engine);
