/*
 * Settles which revision of a DU reference an install entry gets, weighing what the entry has
 * installed against what patches bring, in the reference's own object model and in "nu". The patch
 * candidate is fixed first and the installed revisions are then measured against it, own before
 * neutral, so an installed one wins only when no patch outranks it. An empty RevisionedID means
 * "none" at each step. The other functions derive sibling references and fill the language-pack
 * map. Nothing is kept here between calls: what lasts goes into the caller's map and set of
 * reported references.
 */
#include "velmora/states/DURevisionChoice.h"

#include "model/IInstallState.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "velmora/states/LangPackUtil.h"
#include "velmora/states/detail/StatesHelpers.h"

#include <boost/optional.hpp>

namespace
{
using StatesDetail::IsHigherRevision;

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
    // Empty tells the caller that this entry has no revision of the DU, even if other entries have
    // one.
    return RevisionedID();
}
} // namespace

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

RevisionedID GetInstallEntryRevisionedIdForRef(const RefContext& refContext,
                                               const std::wstring& installEntryId,
                                               const boost::shared_ptr<IInstallState>& installState,
                                               const ReportedMissingDUs& reportedMissingDUs,
                                               const HighestPatchRevisions& highestPatchRevisions)
{
    const ResolvedID own(refContext.refId, ObjectModel::ToSuffix(refContext.objectModel));
    // The neutral id is built only when it is asked for: the own one answers most look-ups.
    // An empty reference builds it at once, so that both ids report it, in their order.
    boost::optional<ResolvedID> neutralId;
    const auto neutral = [&neutralId, &refContext]() -> const ResolvedID& {
        if (!neutralId)
            neutralId.emplace(refContext.refId, L"nu");
        return *neutralId;
    };
    if (refContext.refId.IsEmpty())
        neutral();

    // The patch candidate: the own object model's, unless "nu" brings a strictly higher one.
    RevisionedID patched;
    bool patchedFromNeutral = false;
    const auto ownPatch = highestPatchRevisions.find(own);
    if (ownPatch != highestPatchRevisions.end())
        patched = ownPatch->second;
    // The test for an empty map keeps neutral() from building an id that could match nothing.
    const auto neutralPatch =
        highestPatchRevisions.empty() ? highestPatchRevisions.end() : highestPatchRevisions.find(neutral());
    // On a tie the own patch stays and patchedFromNeutral remains false, which decides below
    // whether the neutral installation is looked at.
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
        // A patch from "nu" does not end the search, as the entry may have a still higher neutral
        // revision. With own 1.0 installed and a neutral patch 3.0, an installed neutral 4.0 gives
        // 4.0, while an installed neutral 2.0 or none gives 3.0.
        if (!patchedFromNeutral)
            return patched;
    }
    const RevisionedID installedNeutral = FindEntryRevision(*installState, neutral(), installEntryId);
    if (!installedNeutral.IsEmpty())
        return atLeastPatched(installedNeutral) ? installedNeutral : patched;
    if (!patched.IsEmpty())
        return patched;

    if (reportedMissingDUs)
    {
        // The key leaves out the object model, so a reference missing in both 32 and 64 is warned
        // about once for the entry, with the object model met first.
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
    VELMORA_ASSERT_AS(localizedDu.Locale() != LangPackUtil::CoreProductTypeName,
                      "localizedDu.Locale () != LangPackUtil::CoreProductTypeName",
                      L"AddLocalizedDuToLPDuMap() called with core du: " + localizedDu.Text());
    // Keyed by the locale as identifiers compare it: a pack entry's locale, which the
    // language-pack step looks up, is lower-cased, while a DU revision keeps its case.
    const ResolvedID resolvedId = localizedDu.GetResolvedID();
    // Indexing creates an empty revision for a new key, hence the IsEmpty test before comparing.
    // Revisions 1.0, 3.0 and 2.0 added in turn leave 3.0; an equal one does not replace the first.
    RevisionedID& kept = lpDuMap[ToCoreResolvedID(resolvedId)][resolvedId.Locale()];
    if (kept.IsEmpty() || IsHigherRevision(localizedDu, kept))
        kept = localizedDu;
}
