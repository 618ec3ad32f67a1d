/*
 * Works out which one revision of each DU is in effect once all enabled products, language packs
 * and patches are combined. GetProcessedInstallState screens the entries and
 * CollectInstallStateData runs the calculation: it gathers data per install entry, walks the
 * feature trees into a revision index and a working set, decides the pending references turn by
 * turn, and turns the decisions into a DU index and a set of revisioned ids. The steps share the
 * entry data, the index and the working set by reference, and nearly every step changes them, so
 * their order matters. Patch revisions in particular must be complete before the feature walk,
 * which reads them. ProcessedInstallState then holds the result beside the state it was calculated
 * from.
 */
#include "velmora/states/ProcessedInstallState.h"

#include "InstallModelImpl/IRequiredDUData.h"
#include "model/DUMapIndex.h"
#include "model/IDUIndex.h"
#include "model/IDeploymentUnit.h"
#include "model/IInstallModelManager.h"
#include "model/IProduct.h"
#include "platform/InstallLog.h"
#include "platform/ServiceSlot.h"
#include "setuplib/Assert.h"
#include "setuplib/ObjectModel.h"
#include "setuplib/ScopedTimer.h"
#include "velmora/states/DURevisionChoice.h"
#include "velmora/states/DURevisionIndex.h"
#include "velmora/states/InstallStateUtil.h"
#include "velmora/states/LangPackUtil.h"
#include "velmora/states/detail/StatesHelpers.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <iterator>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace
{
using StatesDetail::IsCoreLocale;

using StatesDetail::IsHigherRevision;

// Files a language pack under its core product: the locale is stored under the core form of the
// entry id, the key by which FinalizeLanguagePacks later looks up the locales of a referring
// entry. The pack's DUs go to lpDuMap and are not decided here.
void CollectLangPackEntry(const InstallEntry& entry, const IInstallState& installState,
                          InstallEntryData& data)
{
    const std::wstring locale = entry.GetProductId().Locale();
    data.langPackLocales[ToCoreResolvedID(ResolvedID(entry.GetId())).Text()].insert(locale);
    const boost::shared_ptr<std::vector<RevisionedID>> dus =
        installState.GetDUsForInstallEntry(entry.GetId());
    for (const RevisionedID& du : *dus)
    {
        // A DU in another locale is logged and left out, while the pack's remaining DUs still
        // count. Later look-ups go by the pack's locale, so lpDuMap must not receive a stray one
        // from here.
        if (CompareIdStrings(du.Locale(), locale) != 0)
        {
            InstallLog::Error(L"CollectInstallStateData(): localized du with locale != expected locale.");
            InstallLog::Error(L"LP du: " + du.Locale() + L"  product locale: " + locale);
            continue;
        }
        AddLocalizedDuToLPDuMap(du, data.lpDuMap);
    }
}

// Records what a patch brings: the highest revision per ResolvedID, and its localized DUs. A patch
// without patch instances counts with all DUs stored for its entry; one with instances counts with
// what ExpandPatchDURefs makes of the enabled ones.
void CollectPatchEntry(const InstallEntry& entry, const ProductDUInfo& info,
                       const IInstallState& installState, InstallEntryData& data)
{
    boost::shared_ptr<std::vector<RevisionedID>> dus = installState.GetDUsForInstallEntry(entry.GetId());
    const boost::shared_ptr<InstanceList> patchInstances = GetPatchInstances(info.productModel);
    if (!patchInstances->empty())
    {
        const boost::shared_ptr<std::vector<std::wstring>> enabled = installState.GetInstances(entry.GetId());
        const auto kept = boost::make_shared<InstanceList>();
        for (const boost::shared_ptr<IInstance>& instance : *patchInstances)
        {
            // The product model lists all patch instances, the install state only the ids of the
            // enabled ones. An instance not found there is dropped; when none is found, the
            // expansion receives an empty list.
            if (std::find(enabled->begin(), enabled->end(), instance->getId()) != enabled->end())
                kept->push_back(instance);
        }
        dus = ExpandPatchDURefs(dus, kept, entry);
    }
    for (const RevisionedID& du : *dus)
    {
        // Keeps a running maximum over all patches: revisions 2, 5 and 3 of one ResolvedID leave
        // 5. An equal revision does not replace the one entered first.
        const ResolvedID resolvedId = du.GetResolvedID();
        const auto highest = data.highestPatchRevisions.find(resolvedId);
        if (highest == data.highestPatchRevisions.end())
            data.highestPatchRevisions.emplace(resolvedId, du);
        else if (IsHigherRevision(du, highest->second))
            highest->second = du;
        // Localized DUs of a patch join those of the language packs, so they too can be picked
        // when FinalizeLanguagePacks decides the locales of a core DU.
        if (!IsCoreLocale(du.Locale()))
            AddLocalizedDuToLPDuMap(du, data.lpDuMap);
    }
}

/// Raises each product DU entered so far to the highest revision a patch brings in its
/// own object model or in "nu", when that is strictly higher.
void RaiseProductDUsToPatchRevisions(const IInstallState& installState, InstallEntryData& data)
{
    for (auto& finalized : data.finalizedRefs)
    {
        const RefContext& ref = finalized.first;
        const RevisionedID current = finalized.second.finalizationInfo.first;
        // Stays empty until a strictly higher revision turns up. With current at 10, an own
        // revision 12 and a neutral 11 give 12; a neutral 13 would win over 12; a neutral 12
        // leaves the own one in place.
        RevisionedID raised;
        const auto own =
            data.highestPatchRevisions.find(ResolvedID(ref.refId, ObjectModel::ToSuffix(ref.objectModel)));
        if (own != data.highestPatchRevisions.end() && IsHigherRevision(own->second, current))
            raised = own->second;
        const auto neutral = data.highestPatchRevisions.find(ResolvedID(ref.refId, L"nu"));
        if (neutral != data.highestPatchRevisions.end() && IsHigherRevision(neutral->second, current) &&
            (raised.IsEmpty() || IsHigherRevision(neutral->second, raised)))
            raised = neutral->second;
        // The folder is replaced together with the id. BuildResult loads the model from the stored
        // folder, so a raised id with the old folder would deliver the old revision's model.
        if (!raised.IsEmpty())
            finalized.second.finalizationInfo = std::make_pair(raised, installState.GetDUFolder(raised));
    }
}
} // namespace

ProcessedInstallState::ProcessedInstallState(
    const boost::shared_ptr<IInstallState>& installState,
    const boost::shared_ptr<std::set<RevisionedID>>& revisionedDUIds,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
    const boost::shared_ptr<IInstallModelManager>& installModelManager)
    : m_installState(installState), m_revisionedDUIds(revisionedDUIds), m_duIndex(duIndex),
      m_installModelManager(installModelManager)
{
    // Only the model manager is asserted. The install state and the id set must not be null
    // either, because the forwarding methods and GetRevisionedDUIds dereference them.
    VELMORA_ASSERT(installModelManager);
}

// The entry, instance and folder queries are passed on to the wrapped state and so ignore the
// calculation. The calculated result shows only in GetRevisionedDUIds and GetDUIndex.
boost::shared_ptr<std::vector<InstallEntry>> ProcessedInstallState::GetEnabledInstallEntries() const
{
    return m_installState->GetEnabledInstallEntries();
}

boost::shared_ptr<std::vector<InstallEntry>> ProcessedInstallState::GetDisabledInstallEntries() const
{
    return m_installState->GetDisabledInstallEntries();
}

boost::shared_ptr<std::vector<std::wstring>> ProcessedInstallState::GetInstances(
    const std::wstring& installEntryId) const
{
    return m_installState->GetInstances(installEntryId);
}

boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> ProcessedInstallState::
    GetInstallEntryDUHaveInfos(const ResolvedID& duId) const
{
    return m_installState->GetInstallEntryDUHaveInfos(duId);
}

// Gives the DUs as the wrapped state lists them for the entry, which may include revisions that
// lost to a higher one in the calculation.
boost::shared_ptr<std::vector<RevisionedID>> ProcessedInstallState::GetDUsForInstallEntry(
    const std::wstring& installEntryId) const
{
    return m_installState->GetDUsForInstallEntry(installEntryId);
}

std::wstring ProcessedInstallState::GetDUFolder(const RevisionedID& duId) const
{
    return m_installState->GetDUFolder(duId);
}

// Hands out a fresh copy on each call, so a caller may change the set without touching this state.
boost::shared_ptr<std::set<RevisionedID>> ProcessedInstallState::GetRevisionedDUIds() const
{
    return boost::make_shared<std::set<RevisionedID>>(*m_revisionedDUIds);
}

// Unlike the id set, the index is shared and not copied: what one holder changes in it is seen by
// the others.
boost::shared_ptr<InstallModel::IDUIndex> ProcessedInstallState::GetDUIndex() const
{
    return m_duIndex;
}

// Fills the result step by step: product DU id, then its folder, then the model read from that
// folder. It returns at the first step that fails, after an Error line, so a null productModel is
// the sign of failure and the fields before it tell how far it got.
ProductDUInfo LoadProductDUs(const InstallEntry& installEntry,
                             const boost::shared_ptr<IInstallState>& installState,
                             const boost::shared_ptr<IInstallModelManager>& installModelManager)
{
    ProductDUInfo info;
    info.installEntryId = installEntry.GetId();
    info.productDUId = GetInstallEntryProductRevisionedId(installState, installEntry.GetProductId(),
                                                          installModelManager, false);
    if (info.productDUId.IsEmpty())
    {
        InstallLog::Error(L"Missing product du: " + installEntry.GetProductId().Text());
        return info;
    }
    info.productDUFolder = installState->GetDUFolder(info.productDUId);
    if (info.productDUFolder.empty())
    {
        InstallLog::Error(L"No DUFolder for product du: " + installEntry.GetProductId().Text());
        return info;
    }
    info.productModel = installModelManager->GetProductModelForFolder(info.productDUFolder);
    if (!info.productModel)
        InstallLog::Error(L"Product model could not be created from folder: " + info.productDUFolder);
    return info;
}

// Enters every product DU as a decided reference and sorts the rest of the data by entry type. An
// entry whose product model cannot be loaded is passed over completely: it adds no decision, no
// locale and no patch revision.
InstallEntryData CollectInstallEntryData(const std::vector<InstallEntry>& installEntries,
                                         const boost::shared_ptr<IInstallState>& installState,
                                         const boost::shared_ptr<IInstallModelManager>& installModelManager)
{
    InstallEntryData data;
    for (const InstallEntry& entry : installEntries)
    {
        const ProductDUInfo info = LoadProductDUs(entry, installState, installModelManager);
        if (!info.productModel)
            continue;

        FinalizationRecord record;
        record.referringInstallEntryIds.insert(entry.GetId());
        record.finalizationInfo = std::make_pair(info.productDUId, info.productDUFolder);
        // The product DU is known without any comparison of revisions, so it is decided from the
        // start, with its own entry as referrer. Patches can still raise it at the end of this
        // method.
        data.finalizedRefs[RefContext(info.productDUId.GetRefID(),
                                      ObjectModel::FromString(info.productDUId.ObjectModel()))] = record;

        switch (entry.GetType())
        {
        case InstallEntryType::Product:
            // Only core products and patches enter productDUInfos, whose feature trees are walked
            // later. A language pack's tree is not walked; its DUs are decided along with the core
            // DUs they belong to.
            if (IsCoreLocale(entry.GetProductId().Locale()))
                data.productDUInfos[entry] = info;
            else
                CollectLangPackEntry(entry, *installState, data);
            break;
        case InstallEntryType::Patch:
            data.productDUInfos[entry] = info;
            CollectPatchEntry(entry, info, *installState, data);
            break;
        default:
            // A stored type number outside the enumeration.
            InstallLog::Error(L"CollectInstallStateData(): unknown InstallEntry type.");
            break;
        }
    }
    // Must follow the loop: a patch may stand after the product it raises, and
    // highestPatchRevisions is complete only when every entry has been read.
    RaiseProductDUsToPatchRevisions(*installState, data);
    return data;
}

namespace
{
/// 0: the limit computed from the index (see SetRevisionResolutionHandlingLimit).
Platform::ServiceSlot<std::size_t>& HandlingLimitSlot()
{
    // Created on first use and shared by all resolutions in the process.
    static Platform::ServiceSlot<std::size_t> slot(0);
    return slot;
}
// Lower bound of the computed limit, so that a small index does not cut a resolution short.
constexpr std::size_t MinimumHandlingLimit = 10000;
constexpr std::size_t HandlingsPerIndexedRevision = 100;

std::wstring IdOrNone(const RevisionedID& id)
{
    return id.IsEmpty() ? std::wstring(L"(none)") : id.Text();
}

using StatesDetail::ContextText;

bool IsNeutral(const RevisionedID& id)
{
    return CompareIdStrings(id.ObjectModel(), ObjectModel::ToSuffix(ObjectModel::nu)) == 0;
}

/// The structures of one resolution and the arguments every step passes on.
struct Resolution
{
    // Most members are references to the caller's objects, so a Resolution must not outlive them.
    // The const on its methods and on the object does not protect what they refer to: steps taking
    // a const Resolution still change the decisions, the index and the working set.
    const boost::shared_ptr<IInstallState>& installState;
    const boost::shared_ptr<IInstallModelManager>& installModelManager;
    const bool logDetails;
    InstallEntryData& data;
    const ReportedMissingDUs reportedMissingDUs;
    DURevisionIndex& index;
    WorkingSet& workingSet;

    /// The revision the reference is finalized at; empty when it is not.
    RevisionedID Finalized(const RefContext& refContext) const
    {
        const auto finalized = data.finalizedRefs.find(refContext);
        return finalized == data.finalizedRefs.end() ? RevisionedID()
                                                     : finalized->second.finalizationInfo.first;
    }

    /// The highest unpruned revision of the reference; empty when it has none.
    RevisionedID HighestUnpruned(const RefContext& refContext) const
    {
        // Relies on the revisions being ordered from highest to lowest, so the first key is the
        // highest. HandleEntry reads the working set and the index the same way.
        const auto revisions = index.unprunedRevisions.find(refContext);
        if (revisions == index.unprunedRevisions.end() || revisions->second.empty())
            return RevisionedID();
        return revisions->second.begin()->first;
    }

    // Works on the decisions and the working set but is not given the index. Callers that settle
    // on one revision therefore call PruneOtherRevisions afterwards. An empty edge set passes on
    // no further DUs.
    void Finalize(const RevisionedID& duToFinalize, ObjectModel::ObjectModel objectModel,
                  const std::set<RevisionedID>& outgoingEdges) const
    {
        FinalizeDURef(duToFinalize, objectModel, installState, installModelManager, data.finalizedRefs,
                      workingSet, outgoingEdges, logDetails);
    }
};

/// Whether the handled entry left the working set (it is erased once current moved on).
enum class Handling
{
    // Progress: RunTurns drops the entry and starts a new full turn. Stays leaves the entry
    // pending and counts towards a turn without progress.
    Removed,
    Stays
};

/// After a core DU is decided: decides, per locale of the referring entries' language
/// packs, the highest localized revision of it, with the DUs that revision requires
/// other than its own core DU.
void FinalizeLanguagePacks(const Resolution& resolution, const RevisionedID& current,
                           const InstallEntryIdSet& referring, ObjectModel::ObjectModel objectModel)
{
    if (resolution.data.lpDuMap.empty())
        return;
    const auto localizedDUs = resolution.data.lpDuMap.find(current.GetResolvedID());
    if (localizedDUs == resolution.data.lpDuMap.end())
        return;
    // Union over the referring entries: with de and fr for one entry and de for another, de and fr
    // are each decided once. A locale without a localized form of this DU is skipped below.
    std::set<std::wstring> locales;
    for (const std::wstring& installEntryId : referring)
    {
        const auto entryLocales = resolution.data.langPackLocales.find(installEntryId);
        if (entryLocales != resolution.data.langPackLocales.end())
            locales.insert(entryLocales->second.begin(), entryLocales->second.end());
    }
    for (const std::wstring& locale : locales)
    {
        const auto localized = localizedDUs->second.find(locale);
        if (localized == localizedDUs->second.end())
            continue;
        const RevisionedID& localizedDu = localized->second;
        const std::wstring folder = resolution.installState->GetDUFolder(localizedDu);
        // No folder, no model: the current directory is no DU folder of this state.
        const boost::shared_ptr<InstallModel::IDeploymentUnit> model =
            folder.empty() ? nullptr : resolution.installModelManager->GetDUModelForFolder(folder, true);
        std::set<RevisionedID> outgoingEdges;
        if (!model)
        {
            InstallLog::Error(L"Could not get duModel from folder: " + folder);
        }
        else
        {
            const boost::shared_ptr<InstallModel::IDeploymentUnit::RequiredDUList> required =
                model->getRequiredDUs();
            for (const std::wstring& installEntryId : referring)
            {
                for (const boost::shared_ptr<InstallModel::IRequiredDUData>& requiredDU : *required)
                {
                    const RefID refId = requiredDU->getRefId();
                    // The localized DU normally requires its own core DU, which has just been
                    // decided. Compared without locale and revision, it is left out here so that
                    // it is not handed back as a dependency of its own language DU.
                    if (VersionedID(refId.CoreID(), refId.Version()) == current.ToVersionedID())
                        continue;
                    // Asked once per referring entry, because entries may hold different revisions
                    // of the same required DU. The set merges equal answers, and an empty answer
                    // adds no edge.
                    const RevisionedID revision = GetInstallEntryRevisionedIdForRef(
                        RefContext(refId, objectModel), installEntryId, resolution.installState,
                        resolution.reportedMissingDUs, resolution.data.highestPatchRevisions);
                    if (!revision.IsEmpty())
                        outgoingEdges.insert(revision);
                }
            }
        }
        // Also reached when no model could be read: the localized revision is still decided, only
        // without dependencies. It is decided in the object model of the core reference, not in
        // one derived from its own id.
        resolution.Finalize(localizedDu, objectModel, outgoingEdges);
        PruneOtherRevisions(resolution.index, resolution.workingSet, localizedDu, objectModel);
    }
}

/// Takes the decisions of the reference (and of its opposite context, when the new
/// revision is neutral) back and rebuilds what the new revision reaches, for every
/// install entry that refers to them.
void RebuildDependencyTree(const Resolution& resolution, const RefContext& refContext,
                           const RevisionedID& current, const InstallEntryIdSet& referring)
{
    // Each pair owns a copy of its referring entries. The sets are extended below and the update
    // changes the decisions, so references into those maps could not be relied on.
    std::vector<std::pair<RefContext, InstallEntryIdSet>> rebuilt{{refContext, referring}};
    // A neutral context has no opposite to coordinate with.
    if (IsNeutral(current) && refContext.objectModel != ObjectModel::nu)
    {
        // A neutral revision serves both bitness contexts, so a new one affects the opposite
        // decision too. If the opposite is still undecided there is nothing to take back.
        const RefContext opposite = GetOppositeObjectModelRefContext(refContext);
        const auto finalized = resolution.data.finalizedRefs.find(opposite);
        if (finalized != resolution.data.finalizedRefs.end())
            rebuilt.emplace_back(opposite, finalized->second.referringInstallEntryIds);
    }
    for (auto& reference : rebuilt)
    {
        const RefContext& ref = reference.first;
        InstallEntryIdSet& installEntries = reference.second;
        // Entries that led to the earlier decision may no longer be pending. They are added so
        // that the rebuild covers them as well as the entries waiting now.
        const auto finalized = resolution.data.finalizedRefs.find(ref);
        if (finalized != resolution.data.finalizedRefs.end())
            installEntries.insert(finalized->second.referringInstallEntryIds.begin(),
                                  finalized->second.referringInstallEntryIds.end());
        // Read before the update, which can itself add the reference to the index. Without this,
        // the second install entry would take edges created for the first one as the original
        // parents.
        const bool wasIndexed = resolution.index.unprunedRevisions.count(ref) != 0;
        // The check keeps operator[] from creating a pending revision that no install entry refers
        // to.
        if (!installEntries.empty())
            resolution.workingSet[ref][current].insert(installEntries.begin(), installEntries.end());
        for (const std::wstring& installEntryId : installEntries)
        {
            // Fresh for each install entry, so what was visited for one entry does not cut short
            // the walk for the next.
            RefContextSet visitedRefs;
            // A single empty id stands for "no parent" and makes the loop below run once. An
            // indexed reference uses the incoming edges of its highest revision instead, copied
            // because the update changes the index while the loop runs.
            std::set<RevisionedID> parents{RevisionedID()};
            if (wasIndexed)
            {
                const auto revisions = resolution.index.unprunedRevisions.find(ref);
                if (revisions != resolution.index.unprunedRevisions.end() && !revisions->second.empty())
                    parents = revisions->second.begin()->second.incomingEdges;
            }
            for (const RevisionedID& parent : parents)
                UpdateIndexWithDependentDUs(ref, installEntryId, parent, visitedRefs, resolution.installState,
                                            resolution.installModelManager, resolution.reportedMissingDUs,
                                            resolution.index, resolution.workingSet,
                                            resolution.data.finalizedRefs, resolution.data.lpDuMap,
                                            resolution.data.highestPatchRevisions);
        }
    }
}

/// The highest revision that the referring install entries ask for the reference; empty
/// when none asks for one.
RevisionedID HighestRevisionInReferringEntries(const Resolution& resolution, const RefContext& refContext,
                                               const InstallEntryIdSet& referring)
{
    RevisionedID highest;
    for (const std::wstring& installEntryId : referring)
    {
        // No set for missing DUs is passed, so this look-up records nothing as missing. It runs
        // for every handled entry and only compares revisions.
        const RevisionedID revision =
            GetInstallEntryRevisionedIdForRef(refContext, installEntryId, resolution.installState, nullptr,
                                              resolution.data.highestPatchRevisions);
        // Answers of none, 3, 7 and 5 end at 7: the first non-empty answer is taken as it is,
        // later ones only when higher.
        if (highest.IsEmpty() || (!revision.IsEmpty() && IsHigherRevision(revision, highest)))
            highest = revision;
    }
    return highest;
}

/// Where a referring install entry asks for a higher revision than the one decided or the
/// highest unpruned one: logs why and rebuilds what the reference reaches
/// (RebuildDependencyTree), current raised to the asked revision when that is not lower.
/// True when it rebuilt, which changes the decisions and the index; false when none asks.
bool RebuildWhenAskedHigher(const Resolution& resolution, const RefContext& refContext,
                            const InstallEntryIdSet& referring, const RevisionedID& asked,
                            const RevisionedID& finalized, const RevisionedID& highestUnpruned,
                            RevisionedID& current)
{
    // One of the two being exceeded is enough: asked 6 with 5 decided rebuilds, even if 7 is still
    // unpruned. With nothing decided and 7 unpruned, asked 6 does not. The comparison is strict,
    // so an entry asking for exactly the decided revision starts no further rebuild of this costly
    // kind.
    if (asked.IsEmpty() || !((!finalized.IsEmpty() && IsHigherRevision(asked, finalized)) ||
                             (!highestUnpruned.IsEmpty() && IsHigherRevision(asked, highestUnpruned))))
        return false;
    // The asked revision may take the place of current below, which is only valid between
    // revisions of one and the same ResolvedID.
    VELMORA_ASSERT_AS(current.GetResolvedID() == asked.GetResolvedID(),
                      "curDURevisionedId.GetResolvedID () == highestRevisionInReferringIEs.GetResolvedID()",
                      current.GetResolvedID().Text() + L" != " + asked.GetResolvedID().Text());
    InstallLog::Error(L"Re-building dependency tree for DU " + ContextText(refContext) + L" ");
    InstallLog::Error(L"Note that this is an expensive operation which can be avoided if install entries "
                      L"are at consistent levels.");
    InstallLog::Error(L"  Current revision:                  " + IdOrNone(current));
    InstallLog::Error(L"  Currently finalized revision:      " + IdOrNone(finalized));
    InstallLog::Error(L"  Highest unpruned revision:         " + IdOrNone(highestUnpruned));
    InstallLog::Error(L"  Highest revision in referring IEs: " + IdOrNone(asked));
    // Current is never lowered: with current 7, asked 6 and decided 5, the tree is rebuilt from 7.
    if (CompareVersions(asked.Revision(), current.Revision()) >= 0)
        current = asked;
    RebuildDependencyTree(resolution, refContext, current, referring);
    return true;
}

/// Both bitness contexts of a reference end at one neutral revision: the lower side waits
/// until the other is decided, then takes its revision. A neutral context has no opposite.
/// False when the revision to decide must wait; otherwise it may have become the opposite
/// side's.
bool SettleNeutralRevision(const Resolution& resolution, const RefContext& refContext,
                           RevisionedID& duToFinalize)
{
    if (!IsNeutral(duToFinalize) || refContext.objectModel == ObjectModel::nu)
        return true;
    // Example: this side is at neutral 4 and the opposite has 6 unpruned, so this side waits. The
    // opposite sees only the lower 4, does not wait and is decided at 6; on its next handling this
    // side takes over 6. Equal revisions do not wait, otherwise both sides would block each other.
    const RefContext opposite = GetOppositeObjectModelRefContext(refContext);
    const RevisionedID oppositeFinalized = resolution.Finalized(opposite);
    const RevisionedID oppositeUnpruned = resolution.HighestUnpruned(opposite);
    if (!oppositeFinalized.IsEmpty() && IsNeutral(oppositeFinalized))
        duToFinalize = oppositeFinalized;
    else if (!oppositeUnpruned.IsEmpty() &&
             CompareVersions(duToFinalize.Revision(), oppositeUnpruned.Revision()) < 0)
        return false;
    return true;
}

/// Handles the working-set entry of the reference: decides it when its highest pending
/// revision is its highest unpruned one, rebuilding first when a referring install entry
/// asks for a higher revision than the one decided or kept.
Handling HandleEntry(const Resolution& resolution, const RefContext& refContext)
{
    const ObjectModel::ObjectModel objectModel = refContext.objectModel;
    // The reference must be pending, as at() throws otherwise. The highest pending revision and
    // its install entries are copied out, because the steps below change the working set.
    const RevisionReferrers& revisions = resolution.workingSet.at(refContext);
    RevisionedID curDURevisionedId = revisions.begin()->first;
    const InstallEntryIdSet referring = revisions.begin()->second;
    VELMORA_ASSERT_AS(refContext.refId == curDURevisionedId.GetRefID(),
                      "curDURefId == curDURevisionedId.GetRefID ()",
                      refContext.refId.Text() + L" != " + curDURevisionedId.GetRefID().Text());

    const RevisionedID asked = HighestRevisionInReferringEntries(resolution, refContext, referring);
    // Each map is searched once here, and again only after a rebuild changed it.
    FinalizedRefs& finalizedRefs = resolution.data.finalizedRefs;
    auto& unprunedRevisions = resolution.index.unprunedRevisions;
    auto unpruned = unprunedRevisions.find(refContext);
    auto decision = finalizedRefs.find(refContext);
    // Keeps the state from before a possible rebuild, which may add the reference to the index.
    // The branch for unindexed references below goes by this value, not by the refreshed iterator.
    const bool hadUnprunedRevisions = unpruned != unprunedRevisions.end();
    // Both lambdas capture the iterators by reference and return copies. They therefore give the
    // new state once the iterators are refreshed, and the values passed to the rebuild stay valid
    // while it changes the maps.
    const auto decided = [&] {
        return decision == finalizedRefs.end() ? RevisionedID() : decision->second.finalizationInfo.first;
    };
    const auto highestKept = [&] {
        return unpruned == unprunedRevisions.end() || unpruned->second.empty()
                   ? RevisionedID()
                   : unpruned->second.begin()->first;
    };
    if (!asked.IsEmpty() && RebuildWhenAskedHigher(resolution, refContext, referring, asked, decided(),
                                                   highestKept(), curDURevisionedId))
    {
        // The rebuild may have removed or added these elements, so the old iterators must not be
        // used any more.
        unpruned = unprunedRevisions.find(refContext);
        decision = finalizedRefs.find(refContext);
    }

    const RevisionedID finalized = decided();
    // A higher revision is already decided, say 8 with 5 pending. It is decided again so that the
    // install entries pending here are seen with it; the empty edge set adds no dependencies.
    if (!finalized.IsEmpty() && IsHigherRevision(finalized, curDURevisionedId))
    {
        resolution.Finalize(finalized, objectModel, {});
        // Repeated although the core DU was decided before: the entries now referring to it may
        // bring locales that the earlier ones did not have.
        FinalizeLanguagePacks(resolution, curDURevisionedId, referring, objectModel);
        return Handling::Removed;
    }
    // The index never held this reference, so there are no edges to follow. An existing decision
    // is confirmed for the waiting entries; without one the entry is simply dropped.
    if (!hadUnprunedRevisions)
    {
        if (!finalized.IsEmpty())
        {
            resolution.Finalize(finalized, objectModel, {});
            FinalizeLanguagePacks(resolution, curDURevisionedId, referring, objectModel);
        }
        return Handling::Removed;
    }
    // The reference was indexed but has no revision left to choose. The entry stays pending, and
    // if nothing changes that, the turns end with it in the working set and it appears in the
    // report.
    if (unpruned == unprunedRevisions.end() || unpruned->second.empty())
    {
        InstallLog::Error(L"Mapping empty for ref id: " + ContextText(refContext));
        return Handling::Stays;
    }
    const RevisionedID highestUnpruned = unpruned->second.begin()->first;
    // With 3 pending and 5 unpruned, deciding 3 now could be overturned by a DU still undecided
    // that requires 5.
    if (CompareVersions(curDURevisionedId.Revision(), highestUnpruned.Revision()) < 0)
        return Handling::Stays; // until the higher revision is asked for or pruned

    RevisionedID duToFinalize = highestUnpruned;
    // A pending revision lower than the index has been sent back above, so only equality is left.
    // A higher one would mean that working set and index no longer agree.
    VELMORA_ASSERT_MSG(curDURevisionedId == duToFinalize,
                       curDURevisionedId.Text() + L" != " + duToFinalize.Text());
    if (!SettleNeutralRevision(resolution, refContext, duToFinalize))
        return Handling::Stays;
    // Deciding changes only the decisions and the working set, so the edges are read in place.
    const std::set<RevisionedID>& outgoingEdges = unpruned->second.begin()->second.outgoingEdges;
    // The order of these calls is fixed: the edges are a reference into the index, which pruning
    // changes, so pruning must come after the decision. The language packs follow the core DU they
    // depend on.
    resolution.Finalize(duToFinalize, objectModel, outgoingEdges);
    PruneOtherRevisions(resolution.index, resolution.workingSet, duToFinalize, objectModel);
    FinalizeLanguagePacks(resolution, curDURevisionedId, referring, objectModel);
    return Handling::Removed;
}

// Logs each reference still pending with its highest pending revision and the unpruned ones, which
// shows what it was waiting for. It is called for any entries left over, so also after the
// handling limit was reached, when there need not be a cycle.
void ReportCycle(const Resolution& resolution)
{
    InstallLog::Error(
        L"Revisioned install state calculator: There is a cyclic dependency between enabled DUs that "
        L"we cannot resolve to calculate the processed install state. DUs in working set:");
    for (const auto& pending : resolution.workingSet)
    {
        InstallLog::Error(L"    Working set:  context: " + ContextText(pending.first));
        InstallLog::Error(L"                 revision: " + pending.second.begin()->first.Text());
        const auto unpruned = resolution.index.unprunedRevisions.find(pending.first);
        if (unpruned == resolution.index.unprunedRevisions.end() || unpruned->second.empty())
        {
            InstallLog::Error(L"      No unpruned revisions.");
            continue;
        }
        for (const auto& revision : unpruned->second)
            InstallLog::Error(L"      Unpruned revision: " + revision.first.Text());
    }
}

std::size_t HandlingLimit(const DURevisionIndex& index)
{
    if (const std::size_t set = HandlingLimitSlot().Get())
        return set;
    // Counted once before the turns, so revisions added by rebuilds do not raise the limit. 40
    // indexed revisions give 4000 and the minimum of 10000 applies; 250 give 25000. Capping the
    // count before multiplying keeps the product from overflowing.
    std::size_t indexed = 0;
    for (const auto& revisions : index.unprunedRevisions)
        indexed += revisions.second.size();
    const std::size_t maximum = std::numeric_limits<std::size_t>::max() / HandlingsPerIndexedRevision;
    return std::max(MinimumHandlingLimit, std::min(indexed, maximum) * HandlingsPerIndexedRevision);
}

/// Handles the working set in turns until it is empty, or a full turn removed nothing,
/// or the handling limit is reached. Current and marked entries are held as keys, since
/// handling inserts and erases entries; the handled entry is erased only after current
/// moved on, so that deciding it still sees its install entries.
void RunTurns(const Resolution& resolution)
{
    WorkingSet& workingSet = resolution.workingSet;
    const std::size_t limit = HandlingLimit(resolution.index);
    std::size_t handlings = 0;
    // Needs a non-empty working set, which the caller ensures. Example with A, B and C: if all
    // stay, current comes back to the marked A and the loop ends. If B is removed, C becomes both
    // current and marked, and A and C get another full turn.
    RefContext current = workingSet.begin()->first;
    RefContext marked = current;
    for (;;)
    {
        // Ends the loop even where rebuilds keep adding entries. The entries left behind tell the
        // caller that the resolution failed.
        if (handlings == limit)
        {
            InstallLog::Error(L"Revision resolution stopped after " + std::to_wstring(handlings) +
                              L" handlings.");
            return;
        }
        ++handlings;
        const Handling handling = HandleEntry(resolution, current);
        const bool removed = handling == Handling::Removed;
        // Looked up again, because handling may have erased the entry itself or added others. The
        // count of others must be taken after handling for the same reason.
        const auto handled = workingSet.find(current);
        const bool present = handled != workingSet.end();
        const std::size_t others = workingSet.size() - (present ? 1 : 0);
        if (removed && others == 0)
        {
            workingSet.clear();
            return;
        }
        // The key after current, from the last back to the first.
        const auto after = present ? std::next(handled) : workingSet.upper_bound(current);
        // Copied as a key before the erase below, which would invalidate a reference into the map.
        RefContext next = after == workingSet.end() ? workingSet.begin()->first : after->first;
        if (removed)
        {
            if (present)
                workingSet.erase(handled);
            current = std::move(next);
            // A removal can free entries that stayed before, so the full turn is counted anew from
            // here.
            marked = current;
            continue;
        }
        current = std::move(next);
        // Comparing keys: neither is less than the other.
        if (!(current < marked) && !(marked < current))
            return;
    }
}

// Turns the decisions into the two results. Every decision with a folder gets its root folder set
// in the index, but its id enters the set only if a DU model or a product model can be read from
// that folder.
std::pair<boost::shared_ptr<InstallModel::IDUIndex>, boost::shared_ptr<std::set<RevisionedID>>> BuildResult(
    const FinalizedRefs& finalizedRefs, IInstallModelManager& installModelManager)
{
    const auto duIndex = boost::make_shared<InstallModel::DUMapIndex>();
    // The decided revisions with their ResolvedIDs, gathered flat and sorted once by
    // place instead of a set node per revision and a map of sets to find duplicates.
    std::vector<const RevisionedID*> decided;
    std::vector<ResolvedID> resolvedIds;
    decided.reserve(finalizedRefs.size());
    resolvedIds.reserve(finalizedRefs.size());
    for (const auto& decision : finalizedRefs)
    {
        const RevisionedID& du = decision.second.finalizationInfo.first;
        const std::wstring& folder = decision.second.finalizationInfo.second;
        // A decision without a folder has nothing installed to point to and appears in neither
        // result.
        if (folder.empty())
            continue;
        duIndex->setDURootFolder(du, folder);
        const boost::shared_ptr<InstallModel::IDeploymentUnit> model =
            installModelManager.GetDUModelForFolder(folder, true);
        if (model)
        {
            // Only DU models are added. The folder of a product DU holds a product model instead;
            // its id still counts as part of the state.
            duIndex->AddDU(model);
        }
        else if (!installModelManager.GetProductModelForFolder(folder))
        {
            InstallLog::Error(L"Could not get duModel from folder: " + folder);
            continue;
        }
        decided.push_back(&du);
        resolvedIds.push_back(du.GetResolvedID());
    }
    // By ResolvedID, then by revision, and equal revisions in the order they were decided
    // (the first is the one a set would keep): each ResolvedID's revisions form one run.
    std::vector<std::size_t> order(decided.size());
    // Positions are sorted instead of the two vectors, which keeps ids and ResolvedIDs matched.
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (resolvedIds[a] < resolvedIds[b])
            return true;
        if (resolvedIds[b] < resolvedIds[a])
            return false;
        return *decided[a] < *decided[b];
    });

    bool duplicatesDetected = false;
    // Each revision once. Equal revisions have equal ResolvedIDs, so they meet in a run.
    std::vector<const RevisionedID*> revisions;
    revisions.reserve(order.size());
    for (std::size_t first = 0; first < order.size();)
    {
        const ResolvedID& resolvedId = resolvedIds[order[first]];
        std::size_t end = first + 1;
        // In sorted order "not less" means equal, so the run ends at the first greater ResolvedID.
        // For X, X, Y the first run covers positions 0 and 1 and the next starts at 2.
        while (end < order.size() && !(resolvedId < resolvedIds[order[end]]))
            ++end;
        // Marks where this run begins in the common result. Revisions 4, 4 and 6 leave 4 and 6,
        // which counts as a duplicate; 4 and 4 leave a single 4. The latter is the regular case of
        // both bitness contexts ending at one neutral revision.
        const std::size_t firstRevision = revisions.size();
        for (std::size_t i = first; i < end; ++i)
            if (revisions.size() == firstRevision || *revisions.back() < *decided[order[i]])
                revisions.push_back(decided[order[i]]);
        if (revisions.size() - firstRevision >= 2)
        {
            duplicatesDetected = true;
            InstallLog::Error(L"Duplicate revisioned ids for resolved id: " + resolvedId.Text());
            for (std::size_t i = firstRevision; i < revisions.size(); ++i)
                InstallLog::Error(L"  Revisioned id: " + revisions[i]->Text());
        }
        first = end;
    }
    // The set's own order differs from the runs' (it compares whole texts), so it is
    // sorted once and then taken in at the end, one node after the other.
    std::sort(revisions.begin(), revisions.end(),
              [](const RevisionedID* a, const RevisionedID* b) { return *a < *b; });
    const auto revisionedDUIds = boost::make_shared<std::set<RevisionedID>>();
    for (const RevisionedID* revision : revisions)
        revisionedDUIds->insert(revisionedDUIds->end(), *revision);
    // Asserted only after all runs have been checked, so the log names every duplicate and not
    // just the first.
    VELMORA_ASSERT_MSG(!duplicatesDetected,
                       L"Programming error: duplicate resolved ids detected in processed "
                       L"install state.  Aborting...");
    return std::make_pair(duIndex, revisionedDUIds);
}
} // namespace

// A limit other than 0 is used as it is, even below the computed minimum; 0 goes back to the limit
// computed from the index.
std::size_t SetRevisionResolutionHandlingLimit(std::size_t limit)
{
    return HandlingLimitSlot().Set(limit);
}

// Runs the whole calculation. The first of the pair is the DU index, the second the set of decided
// ids. missingDUs may be null; otherwise descriptions of missing DUs are appended to it and its
// earlier content is kept.
std::pair<boost::shared_ptr<InstallModel::IDUIndex>, boost::shared_ptr<std::set<RevisionedID>>>
CollectInstallStateData(const boost::shared_ptr<std::vector<InstallEntry>>& installEntries,
                        const boost::shared_ptr<IInstallState>& installState,
                        const boost::shared_ptr<IInstallModelManager>& installModelManager, bool logDetails,
                        std::vector<std::wstring>* missingDUs)
{
    InstallEntryData data = CollectInstallEntryData(*installEntries, installState, installModelManager);
    const ReportedMissingDUs reportedMissingDUs = boost::make_shared<std::set<std::wstring>>();

    DURevisionIndex index;
    for (const auto& entry : data.productDUInfos)
    {
        // Each entry walks with its own visited set, so a DU shared by two products is recorded
        // for both.
        RefContextSet visitedRefs;
        CollecteFeatureDUs(entry.second.productModel->getRootFeature(), entry.first.GetId(), visitedRefs,
                           installState, installModelManager, reportedMissingDUs, index,
                           data.highestPatchRevisions, entry.first.GetType() == InstallEntryType::Product,
                           logDetails);
    }
    // Each reported once, as "<reference>@<install entry id>", by the feature walk or by
    // the resolution of required DUs.
    const auto reportMissing = [&reportedMissingDUs, missingDUs] {
        if (!missingDUs)
            return;
        for (const std::wstring& key : *reportedMissingDUs)
        {
            // Splits at the last "@", so one inside the reference does no harm: "ref@entry"
            // becomes "ref (install entry entry)".
            const std::size_t at = key.rfind(L'@');
            missingDUs->push_back(key.substr(0, at) + L" (install entry " + key.substr(at + 1) + L")");
        }
    };
    WorkingSet workingSet;
    // Takes the pending entries out of the index. From here on the turns use this local set, and
    // the index serves for revisions and their edges.
    workingSet.swap(index.workingSet);
    // No feature tree brought a DU to decide. Both results are then empty, even if product DUs
    // were entered as decided.
    if (workingSet.empty())
    {
        reportMissing();
        return std::make_pair(boost::make_shared<InstallModel::DUMapIndex>(),
                              boost::make_shared<std::set<RevisionedID>>());
    }

    // Initialized by position, so the values must follow the order of the members in Resolution.
    const Resolution resolution{installState, installModelManager, logDetails, data, reportedMissingDUs,
                                index,        workingSet};
    RunTurns(resolution);
    // Anything left means a full turn without progress or a reached limit. A partly decided state
    // is treated as a failure and not returned as a result.
    if (!workingSet.empty())
    {
        ReportCycle(resolution);
        VELMORA_FAIL(L"");
    }
    // Comes after the turns because resolving required DUs can find further missing ones.
    reportMissing();
    return BuildResult(data.finalizedRefs, *installModelManager);
}

// Entry point of the calculation. A single enabled entry that it cannot handle gives null for the
// whole call: leaving just that entry out would yield a state that lacks its DUs.
boost::shared_ptr<IProcessedInstallState> GetProcessedInstallState(
    const boost::shared_ptr<IInstallState>& installState,
    const boost::shared_ptr<IInstallModelManager>& installModelManager, bool logDetails,
    std::vector<std::wstring>* missingDUs)
{
    VELMORA_ASSERT(installState);
    // Checked here, before the resolution first uses it, not only when the state is made.
    VELMORA_ASSERT(installModelManager);
    InstallLog::Info(L"Calculating processed install state...");
    const ScopedTimer timer(L"GetProcessedInstallState");

    const boost::shared_ptr<std::vector<InstallEntry>> enabled = installState->GetEnabledInstallEntries();
    const auto installEntries = boost::make_shared<std::vector<InstallEntry>>();
    for (const InstallEntry& entry : *enabled)
    {
        if (!entry.GetOEM().empty())
        {
            InstallLog::Error(L"Can't process oem installs yet.");
            return nullptr;
        }
        // The same two types are the ones CollectInstallEntryData handles, so entries coming
        // through here do not reach its default branch.
        if (entry.GetType() != InstallEntryType::Product && entry.GetType() != InstallEntryType::Patch)
        {
            InstallLog::Error(L"Unknown InstallEntryType.");
            return nullptr;
        }
        installEntries->push_back(entry);
    }
    const auto result =
        CollectInstallStateData(installEntries, installState, installModelManager, logDetails, missingDUs);
    // Mind the order: the pair holds index and ids, the constructor takes ids before index.
    return boost::make_shared<ProcessedInstallState>(installState, result.second, result.first,
                                                     installModelManager);
}
