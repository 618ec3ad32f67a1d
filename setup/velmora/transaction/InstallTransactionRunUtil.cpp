/*
 * Works out three things for a transaction run: how the two phases share the progress bar, where
 * their invocation data goes, and which DUs the pruning after a commit must keep. The last is the
 * involved one: CalculateDUsToKeep chooses the current or the target state, removes the products
 * unrelated to the one at hand, and collects what that product requires of the rest. The helpers
 * hold no state of their own, and a state that contradicts itself ends in an assertion instead of
 * a shorter keep list.
 */
#include "velmora/transaction/detail/InstallTransactionRunUtil.h"

#include "model/IInstallModelManager.h"
#include "model/IProcessedInstallState.h"
#include "model/IProduct.h"
#include "model/InstallEntry.h"
#include "setuplib/Assert.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/StringUtils.h"
#include "velmora/states/InstallStateMigrator.h"
#include "velmora/states/InstanceAdjustment.h"
#include "velmora/states/ProcessedInstallState.h"
#include "velmora/states/ProductFeatureCalculations.h"

#include <map>
#include <vector>

namespace
{
const wchar_t* const InvocationDataFolderName = L"InvocationData";
// Compared with the locale of a ResolvedID to tell a core product from its language packs.
const wchar_t* const CoreLocale = L"core";

/// The DUs the product requires in the state, as its processed form resolves them.
std::set<RevisionedID> RequiredDUsIn(const boost::shared_ptr<IInstallState>& state,
                                     const boost::shared_ptr<InstallModel::IProduct>& productModel,
                                     const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    // The reduced state has to be resolved anew, since the DU index of the full state would still
    // offer DUs of the products taken out.
    const boost::shared_ptr<IProcessedInstallState> processed =
        GetProcessedInstallState(state, modelManager, false);
    VELMORA_ASSERT_MSG(processed, L"The install state reduced to the DUs of " +
                                      productModel->getId().w_str() + L" cannot be resolved.");
    return CalculateRequiredDUs(productModel, processed->GetDUIndex()).revisions;
}

/// The products whose entries hold the product's DU and which are the product itself or
/// one of its patches, by ResolvedID text.
std::set<ResolvedID> CollectRelatedProducts(const ResolvedID& productId,
                                            const boost::shared_ptr<IProcessedInstallState>& state,
                                            const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    // Each list is held while it is walked: the state makes a new one at every call.
    const boost::shared_ptr<std::vector<InstallEntry>> entries = state->GetEnabledInstallEntries();
    // Keyed by entry id, because the have-infos below name their entry by id and not by product.
    std::map<std::wstring, InstallEntry> enabledEntries;
    for (const InstallEntry& entry : *entries)
        enabledEntries.emplace(entry.GetId(), entry);
    const boost::shared_ptr<std::set<RevisionedID>> revisionedDuIds = state->GetRevisionedDUIds();
    // Entries know their product only by ResolvedID, while GetDUFolder needs a RevisionedID; this
    // map leads from one to the other. If two revisions share a ResolvedID, emplace keeps the
    // first one met.
    std::map<ResolvedID, RevisionedID> installStateResolvedToRevisionedIdMap;
    for (const RevisionedID& id : *revisionedDuIds)
        installStateResolvedToRevisionedIdMap.emplace(id.GetResolvedID(), id);

    std::set<ResolvedID> related;
    const boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> haveInfos =
        state->GetInstallEntryDUHaveInfos(productId);
    for (const InstallEntryDUHaveInfo& haveInfo : *haveInfos)
    {
        const auto entry = enabledEntries.find(haveInfo.first);
        // A have-info may name an entry that is not among the enabled ones; such an entry makes no
        // product related.
        if (entry == enabledEntries.end())
            continue;
        const ResolvedID& entryProductId = entry->second.GetProductId();
        const auto ieProductRevisionedIdIt = installStateResolvedToRevisionedIdMap.find(entryProductId);
        // The product of an enabled entry must itself be a DU of the state. Skipping it here would
        // shrink the related set, and CalculateDUsToKeep would then remove that product and lose
        // the DUs kept for it.
        VELMORA_ASSERT_MSG(ieProductRevisionedIdIt != installStateResolvedToRevisionedIdMap.end(),
                           L"Install entry not found in install state: " + entry->first);
        const std::wstring ieProductFolder = state->GetDUFolder(ieProductRevisionedIdIt->second);
        VELMORA_ASSERT_MSG(!ieProductFolder.empty(), L"Could not find folder for ie with revisioned id: " +
                                                         ieProductRevisionedIdIt->second.w_str());
        const boost::shared_ptr<InstallModel::IProduct> ieProductModel =
            modelManager->GetProductModelForFolder(ieProductFolder);
        VELMORA_ASSERT_MSG(ieProductModel, L"Could not parse product model from folder: " + ieProductFolder);
        // The product is related to itself without asking the migrator. Another product counts
        // only if its model has the DU inside its patch instances; merely holding the DU is not
        // enough.
        if (entryProductId == productId ||
            !InstallStateMigrator::IsDUOutsidePatchInstances(ieProductModel, productId))
            related.insert(entryProductId);
    }
    return related;
}
} // namespace

namespace InstallTransactionRun
{
// Shares PhasesUnits in proportion to the DU counts: 1 to install and 4 to uninstall give the
// uninstall phase four fifths. The inputs are counts, the results are progress units.
PhaseUnits CalculatePhaseUnits(std::size_t dusToInstall, std::size_t dusToUninstall)
{
    // With nothing to do on either side there is nothing to share: the install phase,
    // which a run always enters, takes the whole bar.
    if (dusToInstall == 0 && dusToUninstall == 0)
        return PhaseUnits{0, PhasesUnits};
    std::size_t install = dusToInstall;
    std::size_t uninstall = dusToUninstall;
    // An idle side still gets a small share, at least 1 because of the added one. With 25 DUs to
    // uninstall and none to install, install becomes 25 / 10 + 1 = 3, so the uninstall phase gets
    // 25/28 of the units.
    if (install == 0)
        install = uninstall / 10 + 1;
    else if (uninstall == 0)
        uninstall = install / 10 + 1;
    // The division is done in double, as whole numbers would give 0 here. The cast rounds down and
    // the install phase takes the remainder, so both parts add up to exactly PhasesUnits.
    const int uninstallUnits = static_cast<int>(static_cast<double>(uninstall) /
                                                static_cast<double>(install + uninstall) * PhasesUnits);
    return PhaseUnits{uninstallUnits, PhasesUnits - uninstallUnits};
}

// The root is joined without a separator, so it must already end in one. The run removes this
// folder whole, which takes the data of every transaction below it.
std::wstring GetInvocationDataFolder(const std::wstring& installRoot)
{
    return installRoot + InstallDataFolderName + NativeSeparatorText + InvocationDataFolderName +
           NativeSeparatorText;
}

// The transaction id and the phase name keep the two phases apart. A rollback passes the same
// isInstall as the forward run of its phase and so finds the same folder again.
std::wstring GetPhaseInvocationDataFolder(const std::wstring& installRoot, const std::wstring& transactionId,
                                          bool isInstall)
{
    return GetInvocationDataFolder(installRoot) + transactionId + NativeSeparatorText +
           (isInstall ? L"install" : L"uninstall") + NativeSeparatorText;
}

std::set<RevisionedID> CalculateDUsToKeep(
    const boost::shared_ptr<InstallModel::IProduct>& productModel,
    const boost::shared_ptr<IProcessedInstallState>& currentProcessedInstallState,
    const boost::shared_ptr<IProcessedInstallState>& targetProcessedInstallState,
    const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    VELMORA_ASSERT(productModel);
    VELMORA_ASSERT(currentProcessedInstallState);
    VELMORA_ASSERT(targetProcessedInstallState);
    VELMORA_ASSERT(modelManager);
    const RevisionedID productModelId = productModel->getId();
    const ResolvedID productId = productModelId.GetResolvedID();

    const boost::shared_ptr<std::set<RevisionedID>> currentProcessedInstallStateRevisionedDuIds =
        currentProcessedInstallState->GetRevisionedDUIds();
    // Compared by ResolvedID, so another revision of the product counts as installed too; the
    // exact revision is looked for further down.
    bool installed = false;
    for (const RevisionedID& id : *currentProcessedInstallStateRevisionedDuIds)
    {
        if (id.GetResolvedID() == productId)
        {
            installed = true;
            break;
        }
    }

    std::set<RevisionedID> dusToKeep;
    if (!installed)
    {
        // A first install: what the product alone requires of the target.
        const InstallEntry entry = MakeInstallEntryForProduct(productModel);
        // The current state does not hold the product, so only the target can be reduced to its
        // entry.
        dusToKeep = RequiredDUsIn(
            InstallStateMigrator::FilterInstallState(targetProcessedInstallState, entry.GetId()),
            productModel, modelManager);
    }
    else
    {
        boost::shared_ptr<IProcessedInstallState> state = currentProcessedInstallState;
        // Chooses the state that holds the exact revision of the model. Going from revision 1 to 2
        // with the model of 2, the current state has only 1, so the target is used. If the current
        // state has the revision, it is used even when the target differs.
        if (currentProcessedInstallStateRevisionedDuIds->find(productModelId) ==
            currentProcessedInstallStateRevisionedDuIds->end())
        {
            const boost::shared_ptr<std::set<RevisionedID>> targetProcessedInstallStateRevisionedDuIds =
                targetProcessedInstallState->GetRevisionedDUIds();
            VELMORA_ASSERT_AS(targetProcessedInstallStateRevisionedDuIds->count(productModelId) != 0,
                              "(targetProcessedInstallStateRevisionedDuIds->find(productModelId) != "
                              "targetProcessedInstallStateRevisionedDuIds->end())",
                              L"Could not find current product revision in current or target install state.");
            state = targetProcessedInstallState;
        }

        const std::set<ResolvedID> related = CollectRelatedProducts(productId, state, modelManager);
        boost::shared_ptr<IInstallState> reduced = state;
        const boost::shared_ptr<std::vector<InstallEntry>> entries = state->GetEnabledInstallEntries();
        // Walks the entries of the unreduced state while reduced shrinks, so the list stays the
        // same throughout the loop.
        for (const InstallEntry& entry : *entries)
        {
            const ResolvedID& entryProductId = entry.GetProductId();
            if (related.count(entryProductId) != 0)
                continue;
            // A language pack stays when its core product is related, although the pack itself is
            // not in the related set.
            if (entryProductId.Locale() != CoreLocale && related.count(ToCoreResolvedID(entryProductId)) != 0)
                continue;
            // Removing a core product took its language packs with it; a pack met later
            // is no longer there to remove.
            const boost::shared_ptr<std::vector<InstallEntry>> left = reduced->GetEnabledInstallEntries();
            bool stillThere = false;
            for (const InstallEntry& leftEntry : *left)
                stillThere = stillThere || leftEntry.GetProductId() == entryProductId;
            // Each removal starts from the result of the one before, so the removals add up.
            if (stillThere)
                reduced = InstallStateMigrator::RemoveProduct(reduced, entryProductId, modelManager);
        }
        dusToKeep = RequiredDUsIn(reduced, productModel, modelManager);
    }
    // Puts the product's own revision in the set whatever the calculation returned, so the result
    // is never empty. Inserting it twice does no harm in a set.
    dusToKeep.insert(productModelId);
    return dusToKeep;
}
} // namespace InstallTransactionRun
