/*
 * Derives the install state a run should leave behind by feeding the current one through a chain
 * of InstallStateMigrator calls, each taking the result of the one before. The root feature's
 * installing state picks the branch, and the product's own entry is settled before its language
 * packs. Install and upgrade end in AddLangPacks, which walks the packs on the media; a
 * modification ends in MaintainLangPacks, which compares the entries already in the state with the
 * selected locales. Both routes share one LangPackContext and build a pack's features with
 * FullLangPackSelection.
 */
#include "velmora/states/TargetInstallStateCalculator.h"

#include "model/IFeature.h"
#include "model/IFeatureInfo.h"
#include "model/IInstallModelManager.h"
#include "model/IInstallState.h"
#include "model/IProduct.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"
#include "velmora/states/InstallCalculator.h"
#include "velmora/states/InstallStateMigrator.h"
#include "velmora/states/InstallStateUtil.h"
#include "velmora/states/LangPackUtil.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <set>

using InstallModel::IProduct;

namespace
{
typedef boost::shared_ptr<IInstallState> StatePtr;

/// What every language-pack step needs besides the state being built.
struct LangPackContext
{
    // These references borrow the arguments and locals of CalculateTargetInstallState, so a
    // context must not be kept beyond that call.
    const ResolvedID& productId;
    const std::wstring& basePath;
    const std::vector<std::wstring>& selected;
    const boost::shared_ptr<IInstallModelManager>& modelManager;
    /// One provider for the pass: every feature of a pack passes its prerequisites.
    boost::shared_ptr<IFeatureInfoFromEngineProvider> provider =
        boost::make_shared<EnableAllFeatureInfoProvider>();
};

/// The pack's whole selection set to Install; null, after a Warn line, for a pack model
/// without a root feature, which has nothing to select. (The product seed reader stands
/// an empty feature without id in for a missing one.)
boost::shared_ptr<FeatureInfo> FullLangPackSelection(const IProduct& langPack, const std::wstring& locale,
                                                     bool applyDefaultStates, const LangPackContext& context)
{
    const boost::shared_ptr<InstallModel::IFeature> rootFeature = langPack.getRootFeature();
    if (!rootFeature || rootFeature->getId().empty())
    {
        InstallLog::Warn(L"Skipping lang pack product locale: " + locale +
                         L" while building target install state: its product model " +
                         langPack.getId().Text() + L" has no root feature");
        return boost::shared_ptr<FeatureInfo>();
    }
    const boost::shared_ptr<FeatureInfo> selection =
        CreateRootFeatureInfo(rootFeature, boost::make_shared<std::set<std::wstring>>(), context.provider,
                              applyDefaultStates, true);
    selection->SetInstallingState(InstallingState::Install);
    return selection;
}

/// Every pack on the media added: the selected ones enabled, the others disabled.
StatePtr AddLangPacks(StatePtr result, bool applyDefaultStates, const LangPackContext& context)
{
    const auto langPacks =
        LangPackUtil::GetAvailableLangPackProducts(context.basePath, context.productId, context.modelManager);
    // The media drives the loop, not the selection. With de and fr selected and packs de and ja on
    // the media, de is added enabled and ja disabled, while fr is passed over without a log line.
    for (const boost::shared_ptr<IProduct>& langPack : *langPacks)
    {
        const std::wstring locale = langPack->getId().Locale();
        const std::wstring duRootFolder = LangPackUtil::GetDUsRootFolder(locale, context.basePath);
        if (std::find(context.selected.begin(), context.selected.end(), locale) != context.selected.end())
        {
            const boost::shared_ptr<FeatureInfo> selection =
                FullLangPackSelection(*langPack, locale, applyDefaultStates, context);
            // A selected pack without a root feature leaves result as it was: the continue below
            // also keeps it from being added as disabled.
            if (selection)
                result = InstallStateMigrator::AddProduct(result, langPack, selection, duRootFolder,
                                                          context.modelManager);
            continue;
        }
        InstallLog::Info(L"Skipping lang pack product locale: " + locale +
                         L" while building target install state");
        // The disabled entry is what lets a later run enable the pack, because EnableLangPack
        // accepts only locales that have one.
        result =
            InstallStateMigrator::AddDisabledProduct(result, langPack, duRootFolder, context.modelManager);
    }
    return result;
}

/// The locales of the product's packs among the state's entries (enabled or disabled).
std::set<std::wstring> LangPackLocales(const std::vector<InstallEntry>& entries, const ResolvedID& productId)
{
    std::set<std::wstring> locales;
    for (const InstallEntry& entry : entries)
    {
        const ResolvedID& entryProductId = entry.GetProductId();
        // A pack's id differs from the product's in its locale, so the entry id is brought to its
        // core form before the texts are compared. The product's own entry passes that test too,
        // which is why the core locale is then filtered out.
        if (ToCoreResolvedID(entryProductId).Text() == productId.Text() &&
            entryProductId.Locale() != LangPackUtil::CoreProductTypeName)
            locales.insert(entryProductId.Locale());
    }
    return locales;
}

/// The disabled pack of the locale enabled with its full selection. The selection may
/// name a locale the state holds no disabled pack of (it is a property the user sets):
/// that one, and one whose product model cannot be read, is skipped with a Warn line.
StatePtr EnableLangPack(const StatePtr& result, const IInstallState& currentInstallState,
                        const std::wstring& locale, const std::set<std::wstring>& disabledLocales,
                        const LangPackContext& context)
{
    const ResolvedID langPackId = ResolvedIDWithLocale(context.productId, locale);
    // The lookup runs only for a locale known to have a disabled entry. Otherwise the empty
    // revision stands for "none", so both a missing entry and a failed lookup end in the same Warn
    // line.
    const RevisionedID revision =
        disabledLocales.count(locale) != 0
            ? GetInstallEntryProductRevisionedId(result, langPackId, context.modelManager, true)
            : RevisionedID();
    if (revision.IsEmpty())
    {
        InstallLog::Warn(L"Skipping selected lang pack locale: " + locale +
                         L" while building target install state: no disabled install entry of it");
        return result;
    }
    // The revision was read from the state being built, but its folder comes from the state the
    // run started with, so that state must know the revision as well.
    const std::wstring folder = currentInstallState.GetDUFolder(revision);
    const boost::shared_ptr<IProduct> langPack = context.modelManager->GetProductModelForFolder(folder);
    if (!langPack)
    {
        InstallLog::Warn(L"Skipping selected lang pack locale: " + locale +
                         L" while building target install state: no product model in DU folder \"" + folder +
                         L"\" of " + revision.Text());
        return result;
    }
    const boost::shared_ptr<FeatureInfo> selection = FullLangPackSelection(*langPack, locale, false, context);
    if (!selection)
        return result;
    // Unlike AddProduct, which takes the selection itself, this migration takes the instance ids
    // the selection resolves to.
    return InstallStateMigrator::EnableProduct(result, langPackId, GetTargetInstanceIds(selection),
                                               context.modelManager);
}

/// The selected packs that are not enabled are enabled, the enabled ones that are not
/// selected disabled.
StatePtr MaintainLangPacks(StatePtr result, const IInstallState& currentInstallState,
                           const LangPackContext& context)
{
    // What is enabled now is read from the starting state, not from result. With de and fr enabled
    // and fr and ja selected, ja goes to toEnable, de to toDisable, and fr is left alone.
    const std::set<std::wstring> selected(context.selected.begin(), context.selected.end());
    const std::set<std::wstring> installed =
        LangPackLocales(*currentInstallState.GetEnabledInstallEntries(), context.productId);
    std::vector<std::wstring> toEnable;
    std::vector<std::wstring> toDisable;
    CompareLocaleSets(installed, selected, toEnable, toDisable);

    // Exact texts: a selected "DE" is not the pack whose locale is "de".
    const std::set<std::wstring> disabled =
        LangPackLocales(*result->GetDisabledInstallEntries(), context.productId);
    // The disabled set is not refreshed while result changes, which is enough as long as toEnable
    // names a locale once.
    for (const std::wstring& locale : toEnable)
        result = EnableLangPack(result, currentInstallState, locale, disabled, context);
    for (const std::wstring& locale : toDisable)
    {
        result = InstallStateMigrator::DisableProduct(result, ResolvedIDWithLocale(context.productId, locale),
                                                      context.modelManager);
    }
    return result;
}
} // namespace

boost::shared_ptr<IInstallState> CalculateTargetInstallState(
    const boost::shared_ptr<IInstallState>& currentInstallState,
    const boost::shared_ptr<InstallModel::IProduct>& productModel, const std::wstring& duRootFolder,
    const boost::shared_ptr<IFeatureInfo>& rootFeature, const std::wstring& basePath,
    const boost::shared_ptr<std::vector<std::wstring>>& selectedLangPacks,
    const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    VELMORA_ASSERT(currentInstallState);
    VELMORA_ASSERT(productModel);
    VELMORA_ASSERT(rootFeature);
    VELMORA_ASSERT(modelManager);

    // The product id is a named local because the context keeps a reference to it. The empty
    // noLangPacks gives the context something to refer to when no selection was passed; the pack
    // steps do not run then, as each return below tests the pointer itself.
    const ResolvedID productId = productModel->getId().GetResolvedID();
    const std::vector<std::wstring> noLangPacks;
    const LangPackContext context{productId, basePath, selectedLangPacks ? *selectedLangPacks : noLangPacks,
                                  modelManager};

    UpgradeInfo upgradeInfo;
    InstallingState installingState = rootFeature->GetInstallingState(true);
    // The installed version matters only for NoChange, so upgradeInfo keeps its initial values in
    // the other cases and must not be read there. A product that is not installed is turned into
    // an Install here, so the NoChange case below can rely on it being installed.
    if (installingState == InstallingState::NoChange)
    {
        CompareInstalledProductVersion(upgradeInfo, productModel, currentInstallState, modelManager);
        if (!upgradeInfo.installed)
            installingState = InstallingState::Install;
    }

    StatePtr result;
    switch (installingState)
    {
    case InstallingState::Install:
        result = InstallStateMigrator::AddProduct(currentInstallState, productModel, rootFeature,
                                                  duRootFolder, modelManager);
        // Only a first install applies the packs' default states; the upgrade below passes false.
        return selectedLangPacks ? AddLangPacks(result, true, context) : result;
    case InstallingState::Uninstall:
        return InstallStateMigrator::RemoveProduct(currentInstallState, productId, modelManager);
    case InstallingState::Repair:
        return currentInstallState;
    case InstallingState::NoChange:
        if (upgradeInfo.installedAtLowerRevision)
        {
            // The old entry has to go before the new revision is added. The second migration must
            // start from the result of the first, not from currentInstallState, or the removal
            // would be lost.
            result = InstallStateMigrator::RemoveProduct(currentInstallState, productId, modelManager);
            result = InstallStateMigrator::AddProduct(result, productModel, rootFeature, duRootFolder,
                                                      modelManager);
            return selectedLangPacks ? AddLangPacks(result, false, context) : result;
        }
        // Not installed and installed at a lower revision are both ruled out by now. A higher
        // installed revision is accepted as well, so an older product model does not replace it.
        VELMORA_ASSERT(upgradeInfo.installedAtCurrentRevisionOrHigher);
        // When the root feature is not installed the entry stays unmodified, yet the language
        // packs are still maintained.
        result = rootFeature->GetInstalledState() == InstalledState::Installed
                     ? InstallStateMigrator::ModifyProduct(currentInstallState, productModel, rootFeature)
                     : currentInstallState;
        return selectedLangPacks ? MaintainLangPacks(result, *currentInstallState, context) : result;
    case InstallingState::Unknown_Instance:
    case InstallingState::Patch:
        break;
    }
    // The handled cases return from inside the switch, so control gets here only for the two
    // states above or a value that no case names.
    VELMORA_FAIL(L"Unhandled InstallingState.");
}
