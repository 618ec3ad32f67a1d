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
const wchar_t kIndent[] = L"  ";

/// An install entry's DU revisions, by entry. Walking it entry by entry and each set in
/// order gives the order of (entry, revision) pairs, while comparing each entry's long
/// identity text once per entry rather than once per link.
typedef std::map<InstallEntry, std::set<RevisionedID>> EntryDUMap;

template <class T> boost::shared_ptr<std::vector<T>> NewList()
{
    return boost::make_shared<std::vector<T>>();
}

void LogRevisions(const wchar_t* heading, const std::set<RevisionedID>& revisions, InstallLog::LogLevel level)
{
    InstallLog::Write(level, heading);
    for (const RevisionedID& revision : revisions)
        InstallLog::Write(level, kIndent + revision.Text());
}

void LogRevisions(const wchar_t* heading, const std::vector<RevisionedID>& revisions)
{
    InstallLog::Debug(heading);
    for (const RevisionedID& revision : revisions)
        InstallLog::Debug(kIndent + revision.Text());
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

/// Calls visit(entry, revision) for each DU revision of each entry, enabled entries
/// first, each in the state's order.
template <class Visit>
void VisitEntryDUs(const IProcessedInstallState& state, const std::vector<InstallEntry>& enabledEntries,
                   const std::vector<InstallEntry>& disabledEntries, Visit visit)
{
    for (const std::vector<InstallEntry>* entries : {&enabledEntries, &disabledEntries})
    {
        for (const InstallEntry& entry : *entries)
        {
            const boost::shared_ptr<std::vector<RevisionedID>> dus =
                state.GetDUsForInstallEntry(entry.GetId());
            for (const RevisionedID& du : *dus)
                visit(entry, du);
        }
    }
}

void AppendLinks(const EntryDUMap& links, std::vector<InstallEntryDU>& out)
{
    for (const auto& entryDUs : links)
    {
        for (const RevisionedID& du : entryDUs.second)
            out.emplace_back(entryDUs.first, du);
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

    // Links of the current state not met again in the target remain in currentLinks: the
    // removed ones. A target link the current state lacks (or lists fewer times) is added.
    EntryDUMap currentLinks;
    const auto referencedByCurrent = boost::make_shared<std::set<RevisionedID>>();
    VisitEntryDUs(*currentState, *currentEnabled, *currentDisabled,
                  [&](const InstallEntry& entry, const RevisionedID& du) {
                      currentLinks[entry].insert(du);
                      referencedByCurrent->insert(du);
                  });
    EntryDUMap addedLinks;
    const auto referencedByTarget = boost::make_shared<std::set<RevisionedID>>();
    VisitEntryDUs(*desiredState, *targetEnabled, *targetDisabled,
                  [&](const InstallEntry& entry, const RevisionedID& du) {
                      referencedByTarget->insert(du);
                      const auto current = currentLinks.find(entry);
                      if (current == currentLinks.end() || current->second.erase(du) == 0)
                          addedLinks[entry].insert(du);
                  });
    const auto addedEntryDUs = NewList<InstallEntryDU>();
    const auto removedEntryDUs = NewList<InstallEntryDU>();
    AppendLinks(addedLinks, *addedEntryDUs);
    AppendLinks(currentLinks, *removedEntryDUs);

    const auto addedReferenced = NewList<RevisionedID>();
    const auto removedReferenced = NewList<RevisionedID>();
    CompareDUSets(referencedByCurrent, referencedByTarget, addedReferenced, removedReferenced);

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
