#include "velmora/states/InstallCalculator.h"

#include "PocoWrapper/String.h"
#include "model/DUSetComparison.h"
#include "model/IDUIndex.h"
#include "model/IFeature.h"
#include "model/IFeatureInfo.h"
#include "model/IProcessedInstallState.h"
#include "model/IProduct.h"
#include "model/InstallModelHelper.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "setuplib/ScopedTimer.h"
#include "velmora/states/FeatureUtil.h"
#include "velmora/states/LangPackUtil.h"

#include <boost/make_shared.hpp>
#include <map>

namespace
{
const wchar_t IndentStep[] = L"  ";

/// Revisions by address, in lists that the comparison keeps alive. A state of many DUs
/// lists each of them once per entry: a set or map of copies would allocate two nodes
/// and copy the text of every one, and reach them through scattered nodes.
typedef std::vector<const RevisionedID*> RevisionRefs;

bool IdentifierLess(const RevisionedID* left, const RevisionedID* right) noexcept
{
    return *left < *right;
}

bool SameIdentifier(const RevisionedID* left, const RevisionedID* right) noexcept
{
    return CompareIdStrings(left->Text(), right->Text()) == 0;
}

/// In identifier order, equivalent revisions in the order met: the order a set filled
/// one by one holds them in, when the first of each is kept.
void SortStably(RevisionRefs& refs)
{
    // A state's list is often a few runs already in order (one per product or part
    // written at once): merging neighbouring runs costs a pass per halving of their
    // number instead of a whole sort. Lists in no useful order are sorted outright.
    constexpr std::size_t MostRunsToMerge = 32;
    std::vector<std::size_t> bounds{0};
    for (std::size_t i = 1; i < refs.size() && bounds.size() <= MostRunsToMerge; ++i)
    {
        if (IdentifierLess(refs[i], refs[i - 1]))
            bounds.push_back(i);
    }
    if (bounds.size() == 1)
        return;
    if (bounds.size() > MostRunsToMerge)
    {
        std::stable_sort(refs.begin(), refs.end(), IdentifierLess);
        return;
    }
    bounds.push_back(refs.size());
    const auto at = [&refs](std::size_t index) { return refs.begin() + static_cast<std::ptrdiff_t>(index); };
    while (bounds.size() > 2)
    {
        // Runs i and i + 1 into one; an odd last run waits for the next pass. The merge
        // is stable, so equivalent revisions keep the order met.
        std::vector<std::size_t> merged{0};
        for (std::size_t i = 0; i + 2 < bounds.size(); i += 2)
        {
            std::inplace_merge(at(bounds[i]), at(bounds[i + 1]), at(bounds[i + 2]), IdentifierLess);
            merged.push_back(bounds[i + 2]);
        }
        if (merged.back() != refs.size())
            merged.push_back(refs.size());
        bounds.swap(merged);
    }
}

/// What a set filled one by one in the refs' order holds: each revision once, the
/// first met, in identifier order.
void SortUnique(RevisionRefs& refs)
{
    SortStably(refs);
    refs.erase(std::unique(refs.begin(), refs.end(), SameIdentifier), refs.end());
}

/// Appends to out, in source's order, every revision of source that other lacks. Both
/// sorted and unique.
void AppendMissing(const RevisionRefs& source, const RevisionRefs& other, std::vector<RevisionedID>& out)
{
    RevisionRefs missing;
    std::set_difference(source.begin(), source.end(), other.begin(), other.end(), std::back_inserter(missing),
                        IdentifierLess);
    out.reserve(out.size() + missing.size());
    for (const RevisionedID* revision : missing)
        out.push_back(*revision);
}

/// The first place at or after from whose revision is not before du in sorted refs.
std::size_t GallopTo(const RevisionRefs& refs, std::size_t from, const RevisionedID* du)
{
    // Every revision before low is before du; the one at high, if any, is not.
    std::size_t low = from;
    std::size_t high = from;
    std::size_t step = 1;
    while (high < refs.size() && IdentifierLess(refs[high], du))
    {
        low = high + 1;
        high += step;
        step *= 2;
    }
    high = std::min(high, refs.size());
    return static_cast<std::size_t>(std::lower_bound(refs.begin() + static_cast<std::ptrdiff_t>(low),
                                                     refs.begin() + static_cast<std::ptrdiff_t>(high), du,
                                                     IdentifierLess) -
                                    refs.begin());
}

/// A current entry's DU revisions, each once, and which of them the target lists too.
struct CurrentLinks
{
    RevisionRefs dus;
    std::vector<bool> matched;
};

/// The links by entry. Walking it entry by entry and each list in order gives the order
/// of (entry, revision) pairs, while comparing each entry's long identity text once per
/// entry rather than once per link.
typedef std::map<InstallEntry, CurrentLinks> CurrentLinkMap;
typedef std::map<InstallEntry, RevisionRefs> AddedLinkMap;

template <class T> boost::shared_ptr<std::vector<T>> NewList()
{
    return boost::make_shared<std::vector<T>>();
}

void LogRevisions(const wchar_t* heading, const std::set<RevisionedID>& revisions, InstallLog::LogLevel level)
{
    InstallLog::Write(level, heading);
    for (const RevisionedID& revision : revisions)
        InstallLog::Write(level, IndentStep + revision.Text());
}

void LogRevisions(const wchar_t* heading, const std::vector<RevisionedID>& revisions)
{
    InstallLog::Debug(heading);
    for (const RevisionedID& revision : revisions)
        InstallLog::Debug(IndentStep + revision.Text());
}

/// The instances of the state's enabled entries, each paired with its entry's id.
std::vector<QualifiedInstanceId> CollectQualifiedInstanceIds(const IProcessedInstallState& state,
                                                             const std::vector<InstallEntry>& enabledEntries)
{
    std::vector<QualifiedInstanceId> ids;
    for (const InstallEntry& entry : enabledEntries)
    {
        const boost::shared_ptr<std::vector<std::wstring>> instances = state.GetInstances(entry.GetId());
        for (const std::wstring& instance : *instances)
            ids.emplace_back(instance, entry.GetId());
    }
    return ids;
}

/// One entry's DU revisions as the state lists them, by address, sorted stably.
struct EntryDUs
{
    const InstallEntry* entry;
    RevisionRefs dus;
};

/// Each entry's DU revisions, enabled entries first, each in the state's order; the
/// lists themselves go to held, which must outlive the result. Entries listing no DU
/// are left out.
std::vector<EntryDUs> CollectEntryDUs(const IProcessedInstallState& state,
                                      const std::vector<InstallEntry>& enabledEntries,
                                      const std::vector<InstallEntry>& disabledEntries,
                                      std::vector<boost::shared_ptr<std::vector<RevisionedID>>>& held)
{
    std::vector<EntryDUs> result;
    for (const std::vector<InstallEntry>* entries : {&enabledEntries, &disabledEntries})
    {
        for (const InstallEntry& entry : *entries)
        {
            const boost::shared_ptr<std::vector<RevisionedID>> dus =
                state.GetDUsForInstallEntry(entry.GetId());
            if (dus->empty())
                continue;
            held.push_back(dus);
            EntryDUs entryDUs{&entry, RevisionRefs()};
            entryDUs.dus.reserve(dus->size());
            for (const RevisionedID& du : *dus)
                entryDUs.dus.push_back(&du);
            SortStably(entryDUs.dus);
            result.push_back(std::move(entryDUs));
        }
    }
    return result;
}

/// Every entry's revisions, each once, the first met.
RevisionRefs ReferencedDUs(const std::vector<EntryDUs>& entries)
{
    RevisionRefs referenced;
    std::size_t size = 0;
    for (const EntryDUs& entryDUs : entries)
        size += entryDUs.dus.size();
    referenced.reserve(size);
    for (const EntryDUs& entryDUs : entries)
        referenced.insert(referenced.end(), entryDUs.dus.begin(), entryDUs.dus.end());
    SortUnique(referenced);
    return referenced;
}

/// Matches the target's links with the current ones, entry by entry: each target link
/// marks an unmatched current link of the same entry and revision, or else is added.
/// A link the target lists more often than the current state is added once.
AddedLinkMap MatchLinks(const std::vector<EntryDUs>& targetEntries, CurrentLinkMap& currentLinks)
{
    AddedLinkMap addedLinks;
    for (const EntryDUs& entryDUs : targetEntries)
    {
        const auto current = currentLinks.find(*entryDUs.entry);
        RevisionRefs* added = nullptr;
        // Both lists are in identifier order: each search starts where the last ended,
        // and looks a step ahead, then two, four, ..., before it bisects, as the next
        // current link is most often the one sought or close to it.
        std::size_t from = 0;
        for (const RevisionedID* du : entryDUs.dus)
        {
            if (current != currentLinks.end())
            {
                CurrentLinks& links = current->second;
                from = GallopTo(links.dus, from, du);
                if (from < links.dus.size() && SameIdentifier(links.dus[from], du) && !links.matched[from])
                {
                    links.matched[from] = true;
                    continue;
                }
            }
            if (!added)
                added = &addedLinks[*entryDUs.entry];
            added->push_back(du);
        }
    }
    for (auto& entryLinks : addedLinks)
        SortUnique(entryLinks.second);
    return addedLinks;
}

void AppendLinks(const AddedLinkMap& links, std::vector<InstallEntryDU>& out)
{
    std::size_t size = 0;
    for (const auto& entryDUs : links)
        size += entryDUs.second.size();
    out.reserve(out.size() + size);
    for (const auto& entryDUs : links)
    {
        for (const RevisionedID* du : entryDUs.second)
            out.emplace_back(entryDUs.first, *du);
    }
}

/// The current links no target link matched.
void AppendUnmatchedLinks(const CurrentLinkMap& links, std::vector<InstallEntryDU>& out)
{
    std::size_t size = 0;
    for (const auto& entryLinks : links)
        size += static_cast<std::size_t>(
            std::count(entryLinks.second.matched.begin(), entryLinks.second.matched.end(), false));
    out.reserve(out.size() + size);
    for (const auto& entryLinks : links)
    {
        const CurrentLinks& current = entryLinks.second;
        for (std::size_t i = 0; i < current.dus.size(); ++i)
        {
            if (!current.matched[i])
                out.emplace_back(entryLinks.first, *current.dus[i]);
        }
    }
}

/// The list and the extra revisions as one list, each revision once, in identifier order.
InstallDelta::RevisionedIDList UnionInIdentifierOrder(const std::vector<RevisionedID>& list,
                                                      const std::set<RevisionedID>& extra)
{
    std::set<RevisionedID> all(list.begin(), list.end());
    all.insert(extra.begin(), extra.end());
    return boost::make_shared<std::vector<RevisionedID>>(all.begin(), all.end());
}

/// The locales of the product's language packs that the state has enabled: entries of
/// the product's core id and version whose locale is not "core".
std::set<std::wstring> CollectInstalledLangPackLocales(const IProcessedInstallState& state,
                                                       const InstallModel::IProduct& productModel)
{
    const std::wstring productVersionedId = productModel.getId().ToVersionedID().Text();
    std::set<std::wstring> locales;
    const boost::shared_ptr<std::vector<InstallEntry>> entries = state.GetEnabledInstallEntries();
    for (const InstallEntry& entry : *entries)
    {
        const ResolvedID& entryProductId = entry.GetProductId();
        if (entryProductId.ToVersionedID().Text() == productVersionedId &&
            entryProductId.Locale() != LangPackUtil::CoreProductTypeName)
            locales.insert(entryProductId.Locale());
    }
    return locales;
}

void CollectFeatureDUsById(const boost::shared_ptr<InstallModel::IFeature>& feature,
                           const std::set<std::wstring>& lowerCaseIds,
                           const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
                           const boost::shared_ptr<std::set<RevisionedID>>& result)
{
    if (lowerCaseIds.count(PocoWrapper::toLower(feature->getId())) != 0)
    {
        CollectFeatureTreeDUs(duIndex, feature, result);
        return;
    }
    const boost::shared_ptr<InstallModel::IFeature::FeatureList> children = feature->getChildFeatures();
    for (const boost::shared_ptr<InstallModel::IFeature>& child : *children)
        CollectFeatureDUsById(child, lowerCaseIds, duIndex, result);
}
} // namespace

InstallDelta::InstallDelta(
    const RevisionedIDList& dusToInstall, const RevisionedIDList& dusToUninstall,
    const QualifiedInstanceIdList& addedInstanceIds, const QualifiedInstanceIdList& removedInstanceIds,
    const InstallEntryList& addedInstallEntries, const InstallEntryList& removedInstallEntries,
    const InstallEntryList& addedDisabledInstallEntries,
    const InstallEntryList& removedDisabledInstallEntries, const InstallEntryDUList& addedInstallEntryDUs,
    const InstallEntryDUList& removedInstallEntryDUs, const RevisionedIDList& addedReferencedDUs,
    const RevisionedIDList& removedReferencedDUs)
    : m_dusToInstall(dusToInstall), m_dusToUninstall(dusToUninstall), m_addedInstanceIds(addedInstanceIds),
      m_removedInstanceIds(removedInstanceIds), m_addedInstallEntries(addedInstallEntries),
      m_removedInstallEntries(removedInstallEntries),
      m_addedDisabledInstallEntries(addedDisabledInstallEntries),
      m_removedDisabledInstallEntries(removedDisabledInstallEntries),
      m_addedInstallEntryDUs(addedInstallEntryDUs), m_removedInstallEntryDUs(removedInstallEntryDUs),
      m_addedReferencedDUs(addedReferencedDUs), m_removedReferencedDUs(removedReferencedDUs)
{
    VELMORA_ASSERT(m_dusToInstall && m_dusToUninstall && m_addedInstanceIds && m_removedInstanceIds);
    VELMORA_ASSERT(m_addedInstallEntries && m_removedInstallEntries && m_addedDisabledInstallEntries &&
                   m_removedDisabledInstallEntries);
    VELMORA_ASSERT(m_addedInstallEntryDUs && m_removedInstallEntryDUs && m_addedReferencedDUs &&
                   m_removedReferencedDUs);
}

InstallDelta::RevisionedIDList InstallDelta::GetDUsToInstall() const
{
    return m_dusToInstall;
}

InstallDelta::RevisionedIDList InstallDelta::GetDUsToUninstall() const
{
    return m_dusToUninstall;
}

InstallDelta::QualifiedInstanceIdList InstallDelta::GetAddedInstanceIds() const
{
    return m_addedInstanceIds;
}

InstallDelta::QualifiedInstanceIdList InstallDelta::GetRemovedInstanceIds() const
{
    return m_removedInstanceIds;
}

InstallDelta::InstallEntryList InstallDelta::GetAddedInstallEntries() const
{
    return m_addedInstallEntries;
}

InstallDelta::InstallEntryList InstallDelta::GetRemovedInstallEntries() const
{
    return m_removedInstallEntries;
}

InstallDelta::InstallEntryList InstallDelta::GetAddedDisabledInstallEntries() const
{
    return m_addedDisabledInstallEntries;
}

InstallDelta::InstallEntryList InstallDelta::GetRemovedDisabledInstallEntries() const
{
    return m_removedDisabledInstallEntries;
}

InstallDelta::InstallEntryDUList InstallDelta::GetAddedInstallEntryDUs() const
{
    return m_addedInstallEntryDUs;
}

InstallDelta::InstallEntryDUList InstallDelta::GetRemovedInstallEntryDUs() const
{
    return m_removedInstallEntryDUs;
}

InstallDelta::RevisionedIDList InstallDelta::GetAddedReferencedDUs() const
{
    return m_addedReferencedDUs;
}

InstallDelta::RevisionedIDList InstallDelta::GetRemovedReferencedDUs() const
{
    return m_removedReferencedDUs;
}

void CompareInstallEntryLists(const std::vector<InstallEntry>& current,
                              const std::vector<InstallEntry>& target, std::vector<InstallEntry>& added,
                              std::vector<InstallEntry>& removed)
{
    CompareLists(current, target, added, removed);
}

void CompareInstallEntrySets(const std::set<InstallEntry>& current, const std::set<InstallEntry>& target,
                             std::vector<InstallEntry>& added, std::vector<InstallEntry>& removed)
{
    CompareSets(current, target, added, removed);
}

void CompareQualifiedInstanceIdLists(const std::vector<QualifiedInstanceId>& current,
                                     const std::vector<QualifiedInstanceId>& target,
                                     std::vector<QualifiedInstanceId>& added,
                                     std::vector<QualifiedInstanceId>& removed)
{
    CompareLists(current, target, added, removed);
}

void CompareQualifiedInstanceIdSets(const std::set<QualifiedInstanceId>& current,
                                    const std::set<QualifiedInstanceId>& target,
                                    std::vector<QualifiedInstanceId>& added,
                                    std::vector<QualifiedInstanceId>& removed)
{
    CompareSets(current, target, added, removed);
}

void CompareLocaleSets(const std::set<std::wstring>& current, const std::set<std::wstring>& target,
                       std::vector<std::wstring>& added, std::vector<std::wstring>& removed)
{
    CompareSets(current, target, added, removed);
}

boost::shared_ptr<IInstallDelta> CompareInstallStates(
    const boost::shared_ptr<IProcessedInstallState>& currentState,
    const boost::shared_ptr<IProcessedInstallState>& desiredState, bool logDetails)
{
    VELMORA_ASSERT(currentState);
    VELMORA_ASSERT(desiredState);

    const boost::shared_ptr<std::vector<InstallEntry>> currentEnabled =
        currentState->GetEnabledInstallEntries();
    const boost::shared_ptr<std::vector<InstallEntry>> targetEnabled =
        desiredState->GetEnabledInstallEntries();
    const boost::shared_ptr<std::vector<InstallEntry>> currentDisabled =
        currentState->GetDisabledInstallEntries();
    const boost::shared_ptr<std::vector<InstallEntry>> targetDisabled =
        desiredState->GetDisabledInstallEntries();

    const auto addedEntries = NewList<InstallEntry>();
    const auto removedEntries = NewList<InstallEntry>();
    CompareInstallEntryLists(*currentEnabled, *targetEnabled, *addedEntries, *removedEntries);
    const auto addedDisabledEntries = NewList<InstallEntry>();
    const auto removedDisabledEntries = NewList<InstallEntry>();
    CompareInstallEntryLists(*currentDisabled, *targetDisabled, *addedDisabledEntries,
                             *removedDisabledEntries);

    const std::vector<QualifiedInstanceId> targetInstances =
        CollectQualifiedInstanceIds(*desiredState, *targetEnabled);
    const std::vector<QualifiedInstanceId> currentInstances =
        CollectQualifiedInstanceIds(*currentState, *currentEnabled);
    const auto addedInstances = NewList<QualifiedInstanceId>();
    const auto removedInstances = NewList<QualifiedInstanceId>();
    CompareQualifiedInstanceIdLists(currentInstances, targetInstances, *addedInstances, *removedInstances);

    const boost::shared_ptr<std::set<RevisionedID>> currentRevisions = currentState->GetRevisionedDUIds();
    const boost::shared_ptr<std::set<RevisionedID>> targetRevisions = desiredState->GetRevisionedDUIds();
    if (logDetails)
    {
        LogRevisions(L"Current state ids: ", *currentRevisions, InstallLog::InfoLevel);
        LogRevisions(L"Target state ids: ", *targetRevisions, InstallLog::InfoLevel);
    }
    const auto dusToInstall = NewList<RevisionedID>();
    const auto dusToUninstall = NewList<RevisionedID>();
    CompareDUSets(currentRevisions, targetRevisions, dusToInstall, dusToUninstall);

    // Links of the current state that no target link matches are removed. A target link
    // the current state lacks (or lists fewer times) is added.
    std::vector<boost::shared_ptr<std::vector<RevisionedID>>> heldLists;
    const std::vector<EntryDUs> currentEntries =
        CollectEntryDUs(*currentState, *currentEnabled, *currentDisabled, heldLists);
    const std::vector<EntryDUs> targetEntries =
        CollectEntryDUs(*desiredState, *targetEnabled, *targetDisabled, heldLists);
    CurrentLinkMap currentLinks;
    for (const EntryDUs& entryDUs : currentEntries)
    {
        CurrentLinks& links = currentLinks[*entryDUs.entry];
        links.dus.insert(links.dus.end(), entryDUs.dus.begin(), entryDUs.dus.end());
    }
    for (auto& entryLinks : currentLinks)
    {
        SortUnique(entryLinks.second.dus);
        entryLinks.second.matched.assign(entryLinks.second.dus.size(), false);
    }
    const AddedLinkMap addedLinks = MatchLinks(targetEntries, currentLinks);
    const auto addedEntryDUs = NewList<InstallEntryDU>();
    const auto removedEntryDUs = NewList<InstallEntryDU>();
    AppendLinks(addedLinks, *addedEntryDUs);
    AppendUnmatchedLinks(currentLinks, *removedEntryDUs);

    const RevisionRefs referencedByCurrent = ReferencedDUs(currentEntries);
    const RevisionRefs referencedByTarget = ReferencedDUs(targetEntries);
    const auto addedReferenced = NewList<RevisionedID>();
    const auto removedReferenced = NewList<RevisionedID>();
    AppendMissing(referencedByCurrent, referencedByTarget, *removedReferenced);
    AppendMissing(referencedByTarget, referencedByCurrent, *addedReferenced);

    return boost::make_shared<InstallDelta>(dusToInstall, dusToUninstall, addedInstances, removedInstances,
                                            addedEntries, removedEntries, addedDisabledEntries,
                                            removedDisabledEntries, addedEntryDUs, removedEntryDUs,
                                            addedReferenced, removedReferenced);
}

boost::shared_ptr<IInstallDelta> CalculateDelta(
    const boost::shared_ptr<IProcessedInstallState>& currentProcessedInstallState,
    const boost::shared_ptr<IProcessedInstallState>& targetProcessedInstallState,
    const boost::shared_ptr<std::set<RevisionedID>>& repairDUs, bool logDetails)
{
    VELMORA_ASSERT(currentProcessedInstallState);
    VELMORA_ASSERT(targetProcessedInstallState);

    const ScopedTimer timer(L"CalculateDelta");
    InstallLog::Info(L"Calculating changes need to reach target install state...");

    boost::shared_ptr<IInstallDelta> delta =
        CompareInstallStates(currentProcessedInstallState, targetProcessedInstallState, logDetails);
    if (repairDUs && !repairDUs->empty())
    {
        delta = boost::make_shared<InstallDelta>(
            UnionInIdentifierOrder(*delta->GetDUsToInstall(), *repairDUs),
            UnionInIdentifierOrder(*delta->GetDUsToUninstall(), *repairDUs), delta->GetAddedInstanceIds(),
            delta->GetRemovedInstanceIds(), delta->GetAddedInstallEntries(),
            delta->GetRemovedInstallEntries(), delta->GetAddedDisabledInstallEntries(),
            delta->GetRemovedDisabledInstallEntries(), delta->GetAddedInstallEntryDUs(),
            delta->GetRemovedInstallEntryDUs(), delta->GetAddedReferencedDUs(),
            delta->GetRemovedReferencedDUs());
    }
    if (logDetails)
    {
        LogRevisions(L"Returned from new calculator: DUs to Install:", *delta->GetDUsToInstall());
        LogRevisions(L"Returned from new calculator: DUs to Uninstall:", *delta->GetDUsToUninstall());
    }
    return delta;
}

boost::shared_ptr<IInstallDelta> CalculateInstallDelta(
    const boost::shared_ptr<IProcessedInstallState>& currentProcessedInstallState,
    const boost::shared_ptr<IProcessedInstallState>& targetProcessedInstallState,
    const boost::shared_ptr<IFeatureInfo>& rootFeature, bool logDetails,
    const boost::shared_ptr<InstallModel::IProduct>& productModel)
{
    VELMORA_ASSERT(currentProcessedInstallState);
    VELMORA_ASSERT(targetProcessedInstallState);
    VELMORA_ASSERT(productModel);

    const boost::shared_ptr<std::set<std::wstring>> repairFeatureIds = GetRepairFeatureIds(rootFeature);
    const auto repairDUs = boost::make_shared<std::set<RevisionedID>>();
    if (!repairFeatureIds->empty())
    {
        const boost::shared_ptr<std::set<RevisionedID>> currentFeatureDUs =
            CollectDUsOfFeatureIds(repairFeatureIds, currentProcessedInstallState, productModel);
        const boost::shared_ptr<std::set<RevisionedID>> targetFeatureDUs =
            CollectDUsOfFeatureIds(repairFeatureIds, targetProcessedInstallState, productModel);
        const std::set<std::wstring> langPackLocales =
            CollectInstalledLangPackLocales(*currentProcessedInstallState, *productModel);
        const boost::shared_ptr<InstallModel::IDUIndex> currentIndex =
            currentProcessedInstallState->GetDUIndex();
        const boost::shared_ptr<std::set<RevisionedID>> targetRevisions =
            targetProcessedInstallState->GetRevisionedDUIds();
        const std::wstring productId = productModel->getId().Text();
        for (const RevisionedID& repaired : *currentFeatureDUs)
        {
            if (targetFeatureDUs->count(repaired) == 0)
                continue;
            repairDUs->insert(repaired);
            for (const std::wstring& locale : langPackLocales)
            {
                const RevisionedID variant = RevisionedIDWithLocale(repaired, locale);
                const bool isCurrent =
                    currentIndex->getDU(variant) || MakeCoreRevisionedID(variant).Text() == productId;
                // A pack that the same run disables is not in the target: its variant must
                // not be put up for installing.
                if (isCurrent && targetRevisions->count(variant) != 0)
                    repairDUs->insert(variant);
            }
        }
    }
    return CalculateDelta(currentProcessedInstallState, targetProcessedInstallState, repairDUs, logDetails);
}

boost::shared_ptr<std::set<RevisionedID>> CollectDUsOfFeatureIds(
    const boost::shared_ptr<std::set<std::wstring>>& featureIds,
    const boost::shared_ptr<IProcessedInstallState>& processedInstallState,
    const boost::shared_ptr<InstallModel::IProduct>& productModel)
{
    VELMORA_ASSERT(featureIds);
    VELMORA_ASSERT(processedInstallState);
    VELMORA_ASSERT(productModel);
    std::set<std::wstring> lowerCaseIds;
    for (const std::wstring& id : *featureIds)
        lowerCaseIds.insert(PocoWrapper::toLower(id));
    const auto result = boost::make_shared<std::set<RevisionedID>>();
    const boost::shared_ptr<InstallModel::IFeature> root = productModel->getRootFeature();
    if (root)
        CollectFeatureDUsById(root, lowerCaseIds, processedInstallState->GetDUIndex(), result);
    return result;
}
