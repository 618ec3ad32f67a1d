#include "velmora/states/ProcessedInstallState.h"

#include "model/IDUIndex.h"
#include "model/IInstallModelManager.h"
#include "model/IProduct.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "setuplib/ObjectModel.h"
#include "velmora/states/InstallStateUtil.h"
#include "velmora/states/LangPackUtil.h"

#include <algorithm>
#include <boost/make_shared.hpp>

namespace
{
bool IsCoreLocale(const std::wstring& locale)
{
    return CompareIdStrings(locale, LangPackUtil::CoreProductTypeName) == 0;
}

/// The first revision the install entry holds of the DU, among the state's have-infos.
RevisionedID FindEntryRevision(const IInstallState& installState, const ResolvedID& duId,
                               const std::wstring& installEntryId)
{
    const boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> haveInfos =
        installState.GetInstallEntryDUHaveInfos(duId);
    for (const InstallEntryDUHaveInfo& haveInfo : *haveInfos)
    {
        if (haveInfo.first == installEntryId)
            return haveInfo.second;
    }
    return RevisionedID();
}

bool IsHigherRevision(const RevisionedID& candidate, const RevisionedID& than)
{
    return CompareVersions(candidate.Revision(), than.Revision()) > 0;
}

void CollectLangPackEntry(const InstallEntry& entry, const IInstallState& installState,
                          InstallEntryData& data)
{
    const std::wstring locale = entry.GetProductId().Locale();
    data.langPackLocales[ToCoreResolvedID(ResolvedID(entry.GetId())).Text()].insert(locale);
    const boost::shared_ptr<std::vector<RevisionedID>> dus =
        installState.GetDUsForInstallEntry(entry.GetId());
    for (const RevisionedID& du : *dus)
    {
        if (CompareIdStrings(du.Locale(), locale) != 0)
        {
            InstallLog::Error(L"CollectInstallStateData(): localized du with locale != expected locale.");
            InstallLog::Error(L"LP du: " + du.Locale() + L"  product locale: " + locale);
            continue;
        }
        AddLocalizedDuToLPDuMap(du, data.lpDuMap);
    }
}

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
            if (std::find(enabled->begin(), enabled->end(), instance->getId()) != enabled->end())
                kept->push_back(instance);
        }
        dus = ExpandPatchDURefs(dus, kept, entry);
    }
    for (const RevisionedID& du : *dus)
    {
        const ResolvedID resolvedId = du.GetResolvedID();
        const auto highest = data.highestPatchRevisions.find(resolvedId);
        if (highest == data.highestPatchRevisions.end())
            data.highestPatchRevisions.emplace(resolvedId, du);
        else if (IsHigherRevision(du, highest->second))
            highest->second = du;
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
        RevisionedID raised;
        const auto own =
            data.highestPatchRevisions.find(ResolvedID(ref.refId, ObjectModel::ToSuffix(ref.objectModel)));
        if (own != data.highestPatchRevisions.end() && IsHigherRevision(own->second, current))
            raised = own->second;
        const auto neutral = data.highestPatchRevisions.find(ResolvedID(ref.refId, L"nu"));
        if (neutral != data.highestPatchRevisions.end() && IsHigherRevision(neutral->second, current) &&
            (raised.IsEmpty() || IsHigherRevision(neutral->second, raised)))
            raised = neutral->second;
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
    VELMORA_ASSERT(installModelManager);
}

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

boost::shared_ptr<std::vector<RevisionedID>> ProcessedInstallState::GetDUsForInstallEntry(
    const std::wstring& installEntryId) const
{
    return m_installState->GetDUsForInstallEntry(installEntryId);
}

std::wstring ProcessedInstallState::GetDUFolder(const RevisionedID& duId) const
{
    return m_installState->GetDUFolder(duId);
}

boost::shared_ptr<std::set<RevisionedID>> ProcessedInstallState::GetRevisionedDUIds() const
{
    return boost::make_shared<std::set<RevisionedID>>(*m_revisionedDUIds);
}

boost::shared_ptr<InstallModel::IDUIndex> ProcessedInstallState::GetDUIndex() const
{
    return m_duIndex;
}

RefContext GetOppositeObjectModelRefContext(const RefContext& refContext)
{
    switch (refContext.objectModel)
    {
    case ObjectModel::_32:
        return RefContext(refContext.refId, ObjectModel::_64);
    case ObjectModel::_64:
        return RefContext(refContext.refId, ObjectModel::_32);
    case ObjectModel::nu:
        break;
    }
    VELMORA_FAIL(L"GetOppositeObjectModelRefContext(): Can't handle ref object model which isn't 32 or 64.");
}

RefID GetCoreRefID(const ResolvedID& id)
{
    return RefID(id.CoreID(), id.Version(), LangPackUtil::CoreProductTypeName);
}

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

RevisionedID GetInstallEntryRevisionedIdForRef(const RefContext& refContext,
                                               const std::wstring& installEntryId,
                                               const boost::shared_ptr<IInstallState>& installState,
                                               const ReportedMissingDUs& reportedMissingDUs,
                                               const HighestPatchRevisions& highestPatchRevisions)
{
    const ResolvedID own(refContext.refId, ObjectModel::ToSuffix(refContext.objectModel));
    const ResolvedID neutral(refContext.refId, L"nu");

    // The patch candidate: the own object model's, unless "nu" brings a strictly higher one.
    RevisionedID patched;
    bool patchedFromNeutral = false;
    const auto ownPatch = highestPatchRevisions.find(own);
    if (ownPatch != highestPatchRevisions.end())
        patched = ownPatch->second;
    const auto neutralPatch = highestPatchRevisions.find(neutral);
    if (neutralPatch != highestPatchRevisions.end() &&
        (patched.IsEmpty() || IsHigherRevision(neutralPatch->second, patched)))
    {
        patched = neutralPatch->second;
        patchedFromNeutral = true;
    }
    const auto atLeastPatched = [&patched](const RevisionedID& installed) {
        return patched.IsEmpty() || CompareVersions(installed.Revision(), patched.Revision()) >= 0;
    };

    const RevisionedID installedOwn = FindEntryRevision(*installState, own, installEntryId);
    if (!installedOwn.IsEmpty())
    {
        if (atLeastPatched(installedOwn))
            return installedOwn;
        if (!patchedFromNeutral)
            return patched;
    }
    const RevisionedID installedNeutral = FindEntryRevision(*installState, neutral, installEntryId);
    if (!installedNeutral.IsEmpty())
        return atLeastPatched(installedNeutral) ? installedNeutral : patched;
    if (!patched.IsEmpty())
        return patched;

    if (reportedMissingDUs)
    {
        const std::wstring key = refContext.refId.Text() + L"@" + installEntryId;
        if (reportedMissingDUs->insert(key).second)
            InstallLog::Warn(L"Install entry: " + installEntryId + L" -- missing du: " +
                             refContext.refId.Text() + L"(" + ObjectModel::ToSuffix(refContext.objectModel) +
                             L")");
    }
    return RevisionedID();
}

void AddLocalizedDuToLPDuMap(const RevisionedID& localizedDu, LPDuMap& lpDuMap)
{
    // The condition is logged exactly as written here.
    // clang-format off
    VELMORA_ASSERT_MSG(localizedDu.Locale () != LangPackUtil::CoreProductTypeName,
                       L"AddLocalizedDuToLPDuMap() called with core du: " + localizedDu.Text());
    // clang-format on
    RevisionedID& kept = lpDuMap[ToCoreResolvedID(localizedDu.GetResolvedID())][localizedDu.Locale()];
    if (kept.IsEmpty() || IsHigherRevision(localizedDu, kept))
        kept = localizedDu;
}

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
        data.finalizedRefs[RefContext(info.productDUId.GetRefID(),
                                      ObjectModel::FromString(info.productDUId.ObjectModel()))] = record;

        switch (entry.GetType())
        {
        case InstallEntryType::Product:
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
    RaiseProductDUsToPatchRevisions(*installState, data);
    return data;
}
