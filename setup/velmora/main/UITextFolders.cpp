/*
 * Gathers what the product's dialogs and texts need in one state of a run, and settles the run's
 * UI language. CollectUITextFoldersAndLangPacks works in a fixed order: the product DU folder is
 * found first, the UI folders are built from it, and the UI languages are read from one of those
 * folders. The language functions meet in the "SetupUILanguage" property: SetAvailableUILanguages
 * writes it to the run's bank, UnchosenUILanguage only reads it there, and WithDefaultUILanguage
 * puts a language into a bank of its own. With a known product the first two read
 * "$available.ui.langs", so the special properties must be set before.
 */
#include "velmora/main/UITextFolders.h"

#include "model/IProduct.h"
#include "model/InstallEntry.h"
#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "properties/BasicPropertyBank.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/IPropertyBank.h"
#include "properties/InstallData.h"
#include "properties/SetupCoreDU.h"
#include "properties/SpecialProperties.h"
#include "setuplib/Assert.h"
#include "setuplib/InstallerLanguage.h"
#include "setuplib/StringUtils.h"
#include "velmora/main/ProductDUFolder.h"
#include "velmora/states/LangPackUtil.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/make_shared.hpp>
#include <string>
#include <vector>

namespace
{
// Holds the dialogs, resources and UI texts; the "actions" folder lies beside it, directly in the
// product DU folder.
const wchar_t FrameworkFolder[] = L"setup.ui.framework";

/// folder + each name followed by the native separator (folder already ends in one).
std::wstring FolderBelow(const std::wstring& folder, std::initializer_list<const wchar_t*> names)
{
    // With "/" as the separator, "/p/" and {"uitext", "dialog"} give "/p/uitext/dialog/". The
    // separator is added after a name, never before one, so a folder passed without its own would
    // run into the first name.
    std::wstring result = folder;
    for (const wchar_t* name : names)
        result += std::wstring(name) + NativeSeparatorText;
    return result;
}

// Works on text alone and does not look at the disk, so a folder named here need not exist.
UIFolderSpecialProperties MakeUIFolders(const std::wstring& productDUFolder, const std::wstring& shortName)
{
    UIFolderSpecialProperties folders;
    // Without a product DU folder every folder would be relative, so dialogs, texts and
    // UI plug-ins would be looked up in whatever the current folder is at the time.
    if (productDUFolder.empty())
    {
        InstallLog::Warn(L"No product DU folder; the product's UI folders are left empty.");
        return folders;
    }
    const std::wstring framework = FolderBelow(AddTrailingBackslash(productDUFolder), {FrameworkFolder});
    folders.dialogFileFolder = FolderBelow(framework, {L"dialogs"});
    folders.uiBinaryFolder = FolderBelow(AddTrailingBackslash(productDUFolder), {L"actions"});
    folders.uiResourcesFolder = FolderBelow(framework, {L"resources"});
    folders.dialogUITextFolder = FolderBelow(framework, {L"uitext", L"dialog"});
    // The list holds bare pointers, which is enough here: shortName outlives the call and
    // FolderBelow copies the text.
    folders.productUITextFolder = FolderBelow(framework, {L"uitext", shortName.c_str()});
    folders.frameworkUITextFolder = FolderBelow(framework, {L"uitext", L"framework"});
    return folders;
}

// Chooses between two sources: the manifest in the install root, or the packs found beside the
// bootstrapper for this product's resolved id.
std::wstring LangPacksOf(const boost::shared_ptr<InstallModel::IProduct>& product,
                         const boost::shared_ptr<InstallData>& installData, bool fromManifest)
{
    boost::shared_ptr<std::vector<std::wstring>> packs;
    if (fromManifest)
    {
        // The root comes from the run's bank, so "InstallDir" must already have its value when the
        // manifest is to be read.
        const std::wstring installRoot =
            installData->GetPropBank()->getValue(GetSetupCorePropertyId(L"InstallDir"));
        packs = LangPackUtil::GetInstalledLangPacksFromManifest(MakeInstallEntryForProduct(product).GetId(),
                                                                installRoot);
    }
    else
    {
        packs = LangPackUtil::GetAvailableLangPacks(installData->GetBootstrapperFolder(),
                                                    product->getId().GetResolvedID());
    }
    // No list and an empty list count the same: both give the note and an empty text, not a
    // failure.
    if (!packs || packs->empty())
    {
        InstallLog::Info("Note: no available language packs were detected.");
        return std::wstring();
    }
    // Two packs "en" and "de" become "en;de", with no separator at the end.
    return boost::algorithm::join(*packs, L";");
}
} // namespace

std::wstring GetInstallModeText(InstallMode installMode, bool maintenance)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point at
    // a mode added later.
    switch (installMode)
    {
    case InstallMode::Uninstall:
        // The flag matters for this mode alone; the other modes give the same text with or without
        // it.
        return maintenance ? L"maintenance" : L"uninstall";
    case InstallMode::Maintenance:
        return L"maintenance";
    case InstallMode::Upgrade:
        return L"upgrade";
    case InstallMode::Install:
    case InstallMode::Repair:
    case InstallMode::Modify:
    case InstallMode::Unknown:
        return L"new";
    }
    // A stored number outside the enumeration.
    return L"new";
}

// installedView decides where the product DU is looked for, while maintenance also bears on the
// language packs and the mode text. The two flags are separate and must not be swapped: both are
// plain bools, as resume is.
boost::shared_ptr<IPropertyBank> CollectUITextFoldersAndLangPacks(
    const boost::shared_ptr<InstallModel::IProduct>& product, ObjectModel::ObjectModel defaultObjectModel,
    InstallMode installMode, bool canceled, const boost::shared_ptr<InstallData>& installData,
    const EngineSpecialProperties& engineSpecialProperties,
    const boost::shared_ptr<IInstallModelManager>& modelManager, bool maintenance, bool installedView,
    bool resume)
{
    VELMORA_ASSERT(product);
    VELMORA_ASSERT(installData);
    VELMORA_ASSERT(modelManager);

    ProductSpecialProperties productValues;
    productValues.shortName = product->getProductShortName();
    productValues.productDUId = product->getId().w_str();
    productValues.targetObjectModel = defaultObjectModel;

    // The installed view finds the product DU in the DU cache of the install root, at the
    // revision the product model has; otherwise on the media, or where the manifests
    // beside the engine folder say.
    std::wstring installRoot;
    // Outside the installed view the install root and the revision stay empty, and go to the
    // search that way.
    std::wstring baseFolder;
    std::wstring engineFolder;
    std::wstring revision;
    if (installedView)
    {
        installRoot = installData->GetPropBank()->getValue(GetSetupCorePropertyId(L"InstallDir"));
        baseFolder = installRoot;
        // For an install root "/opt/p" this is "/opt/p/InstallData/velmora/": the engine folder
        // inside the installation, not the one the run started from.
        engineFolder = FolderBelow(AddTrailingBackslash(installRoot), {L"InstallData", L"velmora"});
        revision = product->getId().Revision();
    }
    else
    {
        baseFolder = installData->GetBootstrapperFolder();
        engineFolder = installData->GetEngineFolder();
    }
    productValues.productDUFolder =
        SetupPathUtil::DetectProductDUDir(baseFolder, engineFolder, installRoot,
                                          product->getId().GetResolvedID(), modelManager, revision, resume);
    // A run that cached no DU (setup.ini's "SKIPCACHING", a transaction that failed or
    // rolled back a first installation) has no product DU in the DU cache: the product is
    // the one the run started with.
    if (installedView && productValues.productDUFolder.empty())
    {
        InstallLog::Info(L"The product DU is not in the DU cache; using the one the run started with.");
        // These are the arguments a run outside the installed view passes: the bootstrapper and
        // engine folders, with no install root and no revision. If this search finds nothing
        // either, the folder stays empty and MakeUIFolders warns.
        productValues.productDUFolder = SetupPathUtil::DetectProductDUDir(
            installData->GetBootstrapperFolder(), installData->GetEngineFolder(), std::wstring(),
            product->getId().GetResolvedID(), modelManager, std::wstring(), resume);
    }

    // A maintenance run outside the installed view takes its packs from the manifest, although its
    // product DU was searched for from the bootstrapper folder.
    productValues.availableLanguagePacks = LangPacksOf(product, installData, installedView || maintenance);
    productValues.installiverseId = product->getInstalliverseId();

    const UIFolderSpecialProperties folders =
        MakeUIFolders(productValues.productDUFolder, productValues.shortName);
    // Empty folders mean that no product DU was found. Asking for languages then would mean a
    // lookup with an empty path, so the value is left as it was constructed.
    if (!folders.productUITextFolder.empty())
        productValues.availableUILanguages = GetAvailableUILanguages(folders.productUITextFolder);

    InstallModeSpecialProperties mode;
    mode.installMode = GetInstallModeText(installMode, maintenance);
    mode.wasCanceled = canceled;

    return CreateProductSpecialPropertyBank(productValues, folders, mode, engineSpecialProperties);
}

void SetAvailableUILanguages(const boost::shared_ptr<InstallData>& installData, bool productKnown)
{
    VELMORA_ASSERT(installData);
    const std::wstring languageId = GetSetupCorePropertyId(L"SetupUILanguage");
    const std::wstring current = installData->GetPropBank()->getValue(languageId);

    std::wstring chosen;
    if (productKnown)
    {
        // The chained bank is needed here: this is a special property, while the language itself
        // is read from and written to the run's own bank.
        const std::wstring available =
            installData->GetChainedPropBankWithSpecialProperties()->getValue(L"$available.ui.langs");
        // With "en;fr" available, a current "fr" is kept, while a current "de" is given up and
        // GetInstallerLangCode picks from the list.
        chosen = IsInSemicolonList(current, available)
                     ? current
                     : GetInstallerLangCode(available, InstallLogLogger::GetInstallLogLogger());
    }
    else if (current.empty())
    {
        // Without a product the engine's own texts are the only ones to choose from.
        const std::wstring available =
            GetAvailableUILanguages(JoinPath(installData->GetEngineFolder(), L"uitext"));
        chosen = GetInstallerLangCode(available, InstallLogLogger::GetInstallLogLogger());
    }
    // Nothing is written when nothing was chosen, which includes the case of no known product and
    // a language already set. Writing the empty text would wipe that language.
    if (!chosen.empty())
        installData->GetPropBank()->setValue(languageId, chosen);
}

std::wstring UnchosenUILanguage(const boost::shared_ptr<InstallData>& installData)
{
    VELMORA_ASSERT(installData);
    if (!installData->GetPropBank()->getValue(GetSetupCorePropertyId(L"SetupUILanguage")).empty())
        return std::wstring();
    // The choice is only returned. The run's bank keeps its empty value, so a later call chooses
    // again.
    return GetInstallerLangCode(
        installData->GetChainedPropBankWithSpecialProperties()->getValue(L"$available.ui.langs"),
        InstallLogLogger::GetInstallLogLogger());
}

boost::shared_ptr<IPropertyProvider> WithDefaultUILanguage(
    const boost::shared_ptr<IPropertyProvider>& defaults, const std::wstring& language)
{
    if (language.empty())
        return defaults;
    // The given defaults are not written to: the language goes into a new bank holding this one
    // property, which is then chained with them.
    const boost::shared_ptr<IPropertyBank> bank = boost::make_shared<BasicPropertyBank>();
    bank->setValue(GetSetupCorePropertyId(L"SetupUILanguage"), language);
    // Without defaults there is nothing to chain, and the new bank serves alone.
    if (!defaults)
        return bank;
    return CreateChainedPropertyBank(defaults, bank);
}
