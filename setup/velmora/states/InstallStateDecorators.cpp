/*
 * Presents an install state as it would look after a change, by wrapping another state and
 * altering its answers instead of its data. The common base class forwards each query to the
 * wrapped state, and a derived class overrides just the queries its change affects, so what it
 * leaves out passes through. Decorators can be stacked: a query enters at the outermost one,
 * travels inwards through m_base, and the results are altered on the way back out. Answers are
 * worked out again on each call, with nothing cached. An empty list or an empty folder string
 * stands for "nothing here".
 */
#include "velmora/states/InstallStateDecorators.h"

#include "PocoWrapper/File.h"
#include "model/IInstallModelManager.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "setuplib/StringUtils.h"
#include "velmora/manifest/CurrentInstallState.h"
#include "velmora/states/InstanceAdjustment.h"

#include <algorithm>
#include <boost/make_shared.hpp>

namespace InstallStateMigrator
{
namespace
{
typedef boost::shared_ptr<std::vector<InstallEntry>> EntryList;
typedef boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> HaveInfoList;

// Edits the list it is given and returns the same pointer, so the caller must pass a list it may
// change. There is no check for duplicates: an entry already present ends up in the list twice.
EntryList WithEntry(const EntryList& entries, const InstallEntry& entry)
{
    entries->push_back(entry);
    return entries;
}

EntryList WithoutEntry(const EntryList& entries, const InstallEntry& entry)
{
    // std::remove only moves the entries to keep to the front, and erase then cuts off the tail.
    // Every entry equal to the given one goes, and a list without it stays as it was.
    entries->erase(std::remove(entries->begin(), entries->end(), entry), entries->end());
    return entries;
}

// Hands out a fresh list so that a caller who edits the answer does not change the decorator's own
// instances. The pointer must not be null, which the constructors using it assert beforehand.
boost::shared_ptr<std::vector<std::wstring>> CopyOf(
    const boost::shared_ptr<std::vector<std::wstring>>& instances)
{
    return boost::make_shared<std::vector<std::wstring>>(*instances);
}

boost::shared_ptr<std::vector<std::wstring>> NoInstances()
{
    return boost::make_shared<std::vector<std::wstring>>();
}

/// The instances of another entry: the base's, carried from the entry's product model in
/// the base to its model in the decorated state.
boost::shared_ptr<std::vector<std::wstring>> AdjustedInstances(
    const IInstallState& base, const IInstallState& decorated, const std::wstring& installEntryId,
    const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    // The instances must come from the base. The decorated state is the object whose GetInstances
    // is running, so asking it for the same entry would come straight back here and never end.
    const boost::shared_ptr<std::vector<std::wstring>> instances = base.GetInstances(installEntryId);
    return GetInstancesAdjustedForNewInstallState(
        GetProductModelForInstallEntry(base, installEntryId, modelManager),
        GetProductModelForInstallEntry(decorated, installEntryId, modelManager), instances);
}

/// The base's have-infos of the DU with the new entry's revisions of it appended.
HaveInfoList WithAddedHaveInfos(const HaveInfoList& haveInfos, const DURevisionMap& revisions,
                                const ResolvedID& duId, const std::wstring& installEntryId)
{
    // The map is keyed by the identifier without its revision, so one look-up yields all revisions
    // the new entry brings. Example: with the base holding (A, X rev 1) and entry B bringing X rev
    // 1 and X rev 2, the result has three pairs. The shared revision stays listed once for each
    // owner.
    const auto added = revisions.find(duId);
    if (added == revisions.end())
        return haveInfos;
    // The incoming list is const and may be shared, so the additions go into a copy. When there is
    // nothing to add, the base's own list is returned without copying.
    const auto result = boost::make_shared<std::vector<InstallEntryDUHaveInfo>>(*haveInfos);
    for (const RevisionedID& revision : added->second)
        result->emplace_back(installEntryId, revision);
    return result;
}

/// The base's have-infos without those whose entry id the predicate refuses.
template <class Keep> HaveInfoList FilteredHaveInfos(const HaveInfoList& haveInfos, Keep keep)
{
    const auto result = boost::make_shared<std::vector<InstallEntryDUHaveInfo>>();
    for (const InstallEntryDUHaveInfo& haveInfo : *haveInfos)
    {
        // The first half of a have-info is the id of the entry that owns the DU, the second the
        // revision. Filtering therefore goes by owner, and a DU held by two entries keeps the pair
        // of the one that remains.
        if (keep(haveInfo.first))
            result->push_back(haveInfo);
    }
    return result;
}

/// The folder map's keys, in identifier order.
boost::shared_ptr<std::vector<RevisionedID>> AddedDUs(const DUFolderMap& folders)
{
    const auto dus = boost::make_shared<std::vector<RevisionedID>>();
    dus->reserve(folders.size());
    for (const auto& folder : folders)
        dus->push_back(folder.first);
    return dus;
}

// The added entry's folder takes precedence over the base's for the same revision. Being present
// in the map is what counts: a revision mapped to an empty string yields that empty string,
// without falling back to the base.
std::wstring AddedOrBaseFolder(const IInstallState& base, const DUFolderMap& folders,
                               const RevisionedID& duId)
{
    const auto folder = folders.find(duId);
    return folder != folders.end() ? folder->second : base.GetDUFolder(duId);
}
} // namespace

// ---- InstallStateDecorator

InstallStateDecorator::InstallStateDecorator(const boost::shared_ptr<IInstallState>& base) : m_base(base)
{
    // Base class constructors run first, so a null base stops here before a derived constructor
    // checks its own arguments. The forwarding methods below rely on this and use m_base
    // unchecked.
    VELMORA_ASSERT(m_base);
}

EntryList InstallStateDecorator::GetEnabledInstallEntries() const
{
    return m_base->GetEnabledInstallEntries();
}

EntryList InstallStateDecorator::GetDisabledInstallEntries() const
{
    return m_base->GetDisabledInstallEntries();
}

boost::shared_ptr<std::vector<std::wstring>> InstallStateDecorator::GetInstances(
    const std::wstring& installEntryId) const
{
    return m_base->GetInstances(installEntryId);
}

HaveInfoList InstallStateDecorator::GetInstallEntryDUHaveInfos(const ResolvedID& duId) const
{
    return m_base->GetInstallEntryDUHaveInfos(duId);
}

boost::shared_ptr<std::vector<RevisionedID>> InstallStateDecorator::GetDUsForInstallEntry(
    const std::wstring& installEntryId) const
{
    return m_base->GetDUsForInstallEntry(installEntryId);
}

std::wstring InstallStateDecorator::GetDUFolder(const RevisionedID& duId) const
{
    return m_base->GetDUFolder(duId);
}

// ---- EnableProductInstallState

EnableProductInstallState::EnableProductInstallState(
    const boost::shared_ptr<IInstallState>& base, const InstallEntry& entry,
    const boost::shared_ptr<std::vector<std::wstring>>& instances,
    const boost::shared_ptr<IInstallModelManager>& modelManager)
    : InstallStateDecorator(base), m_entry(entry), m_instances(instances), m_modelManager(modelManager)
{
    VELMORA_ASSERT(m_instances);
}

// Together with GetDisabledInstallEntries this moves the entry from one list to the other. The
// entry's DUs and folders are not overridden, so they have to be known to the base already, as
// they are for an entry that was merely disabled.
EntryList EnableProductInstallState::GetEnabledInstallEntries() const
{
    return WithEntry(m_base->GetEnabledInstallEntries(), m_entry);
}

EntryList EnableProductInstallState::GetDisabledInstallEntries() const
{
    return WithoutEntry(m_base->GetDisabledInstallEntries(), m_entry);
}

boost::shared_ptr<std::vector<std::wstring>> EnableProductInstallState::GetInstances(
    const std::wstring& installEntryId) const
{
    // The entry being enabled gets the instances passed to the constructor, whatever the base says
    // about it. Ids are compared exactly, including case.
    if (installEntryId == m_entry.GetId())
        return CopyOf(m_instances);
    // Enabling a patch can give other entries a different product model, so their instances are
    // carried over to it. For any other entry type the remaining entries keep the base's instances
    // as they are.
    if (m_entry.GetType() == InstallEntryType::Patch)
        return AdjustedInstances(*m_base, *this, installEntryId, m_modelManager);
    return m_base->GetInstances(installEntryId);
}

// ---- DisableProductInstallState

DisableProductInstallState::DisableProductInstallState(
    const boost::shared_ptr<IInstallState>& base, const InstallEntry& entry,
    const boost::shared_ptr<IInstallModelManager>& modelManager)
    : InstallStateDecorator(base), m_entry(entry), m_modelManager(modelManager)
{
}

// The mirror image of enabling: the entry leaves the enabled list and joins the disabled one,
// while its DUs and folders remain visible through the base.
EntryList DisableProductInstallState::GetEnabledInstallEntries() const
{
    return WithoutEntry(m_base->GetEnabledInstallEntries(), m_entry);
}

EntryList DisableProductInstallState::GetDisabledInstallEntries() const
{
    return WithEntry(m_base->GetDisabledInstallEntries(), m_entry);
}

boost::shared_ptr<std::vector<std::wstring>> DisableProductInstallState::GetInstances(
    const std::wstring& installEntryId) const
{
    // A disabled entry has no instances, even if the base still reports some for it.
    if (installEntryId == m_entry.GetId())
        return NoInstances();
    // Taking a patch away can change the models of other entries just as adding one can, so their
    // instances are translated from the model with the patch to the model without it.
    if (m_entry.GetType() == InstallEntryType::Patch)
        return AdjustedInstances(*m_base, *this, installEntryId, m_modelManager);
    return m_base->GetInstances(installEntryId);
}

// ---- AddProductInstallState

AddProductInstallState::AddProductInstallState(const boost::shared_ptr<IInstallState>& base,
                                               const InstallEntry& entry,
                                               const boost::shared_ptr<std::vector<std::wstring>>& instances,
                                               const boost::shared_ptr<DURevisionMap>& revisions,
                                               const boost::shared_ptr<DUFolderMap>& folders,
                                               const boost::shared_ptr<IInstallModelManager>& modelManager)
    : InstallStateDecorator(base), m_entry(entry), m_instances(instances), m_revisions(revisions),
      m_folders(folders), m_modelManager(modelManager)
{
    // The getters dereference all three pointers without a further check. The revision map answers
    // queries by DU and the folder map those by entry or by folder, so the two must describe the
    // same DUs; nothing here compares them.
    VELMORA_ASSERT(m_instances);
    VELMORA_ASSERT(m_revisions);
    VELMORA_ASSERT(m_folders);
}

EntryList AddProductInstallState::GetEnabledInstallEntries() const
{
    return WithEntry(m_base->GetEnabledInstallEntries(), m_entry);
}

// Covers an entry that the base already knows as disabled: without the removal it would appear in
// both lists after being added as enabled.
EntryList AddProductInstallState::GetDisabledInstallEntries() const
{
    return WithoutEntry(m_base->GetDisabledInstallEntries(), m_entry);
}

boost::shared_ptr<std::vector<std::wstring>> AddProductInstallState::GetInstances(
    const std::wstring& installEntryId) const
{
    if (installEntryId == m_entry.GetId())
        return CopyOf(m_instances);
    // Only an entry whose product DU the added patch carries can change its model.
    if (m_entry.GetType() == InstallEntryType::Patch && m_revisions->count(ResolvedID(installEntryId)) != 0)
        return AdjustedInstances(*m_base, *this, installEntryId, m_modelManager);
    return m_base->GetInstances(installEntryId);
}

// Makes the new entry an owner of its DU revisions next to the owners in the base. Since this
// query goes through the decorated state, a product model built from that state can take the new
// revisions into account.
HaveInfoList AddProductInstallState::GetInstallEntryDUHaveInfos(const ResolvedID& duId) const
{
    return WithAddedHaveInfos(m_base->GetInstallEntryDUHaveInfos(duId), *m_revisions, duId, m_entry.GetId());
}

boost::shared_ptr<std::vector<RevisionedID>> AddProductInstallState::GetDUsForInstallEntry(
    const std::wstring& installEntryId) const
{
    // The new entry's DUs are exactly the keys of the folder map. The base is not asked, so DUs it
    // may hold under the same id do not show up.
    if (installEntryId == m_entry.GetId())
        return AddedDUs(*m_folders);
    return m_base->GetDUsForInstallEntry(installEntryId);
}

std::wstring AddProductInstallState::GetDUFolder(const RevisionedID& duId) const
{
    return AddedOrBaseFolder(*m_base, *m_folders, duId);
}

// ---- AddDisabledProductInstallState

AddDisabledProductInstallState::AddDisabledProductInstallState(
    const boost::shared_ptr<IInstallState>& base, const InstallEntry& entry,
    const boost::shared_ptr<DURevisionMap>& revisions, const boost::shared_ptr<DUFolderMap>& folders)
    : InstallStateDecorator(base), m_entry(entry), m_revisions(revisions), m_folders(folders)
{
    VELMORA_ASSERT(m_revisions);
    VELMORA_ASSERT(m_folders);
}

// Only the disabled list is extended. The enabled list passes through from the base, so the entry
// must not be enabled there, or it would be in both lists.
EntryList AddDisabledProductInstallState::GetDisabledInstallEntries() const
{
    return WithEntry(m_base->GetDisabledInstallEntries(), m_entry);
}

boost::shared_ptr<std::vector<std::wstring>> AddDisabledProductInstallState::GetInstances(
    const std::wstring& installEntryId) const
{
    // The entry arrives disabled and so without instances. Other entries keep the base's instances
    // unadjusted, which is why this decorator needs no model manager.
    if (installEntryId == m_entry.GetId())
        return NoInstances();
    return m_base->GetInstances(installEntryId);
}

// A disabled entry still owns its DUs, so its revisions are reported here in the same way as those
// of an enabled one.
HaveInfoList AddDisabledProductInstallState::GetInstallEntryDUHaveInfos(const ResolvedID& duId) const
{
    return WithAddedHaveInfos(m_base->GetInstallEntryDUHaveInfos(duId), *m_revisions, duId, m_entry.GetId());
}

boost::shared_ptr<std::vector<RevisionedID>> AddDisabledProductInstallState::GetDUsForInstallEntry(
    const std::wstring& installEntryId) const
{
    if (installEntryId == m_entry.GetId())
        return AddedDUs(*m_folders);
    return m_base->GetDUsForInstallEntry(installEntryId);
}

std::wstring AddDisabledProductInstallState::GetDUFolder(const RevisionedID& duId) const
{
    return AddedOrBaseFolder(*m_base, *m_folders, duId);
}

// ---- RemoveProductInstallState

RemoveProductInstallState::RemoveProductInstallState(
    const boost::shared_ptr<IInstallState>& base, const boost::shared_ptr<std::set<std::wstring>>& removedIds,
    const boost::shared_ptr<IInstallModelManager>& modelManager)
    : InstallStateDecorator(base), m_removedIds(removedIds), m_modelManager(modelManager)
{
    VELMORA_ASSERT(m_removedIds);
}

// The one test of membership that all overrides of this class share, so that entries, instances
// and DUs agree on what is gone. The set compares ids exactly, including case.
bool RemoveProductInstallState::IsRemoved(const std::wstring& installEntryId) const
{
    return m_removedIds->count(installEntryId) != 0;
}

// Works in place on the list received, like WithoutEntry, but matches by id alone because whole
// entries are not available for the removed ones.
EntryList RemoveProductInstallState::WithoutRemoved(const EntryList& entries) const
{
    entries->erase(std::remove_if(entries->begin(), entries->end(),
                                  [this](const InstallEntry& entry) { return IsRemoved(entry.GetId()); }),
                   entries->end());
    return entries;
}

EntryList RemoveProductInstallState::GetEnabledInstallEntries() const
{
    return WithoutRemoved(m_base->GetEnabledInstallEntries());
}

EntryList RemoveProductInstallState::GetDisabledInstallEntries() const
{
    return WithoutRemoved(m_base->GetDisabledInstallEntries());
}

boost::shared_ptr<std::vector<std::wstring>> RemoveProductInstallState::GetInstances(
    const std::wstring& installEntryId) const
{
    if (IsRemoved(installEntryId))
        return NoInstances();
    // Only ids are held here, not entry types, so it cannot be told whether a patch is among the
    // removed entries. Every remaining entry is therefore adjusted, unlike in the decorators that
    // know their entry's type.
    return AdjustedInstances(*m_base, *this, installEntryId, m_modelManager);
}

HaveInfoList RemoveProductInstallState::GetInstallEntryDUHaveInfos(const ResolvedID& duId) const
{
    // A DU shared with a remaining entry keeps that entry's pair and so stays owned. GetDUFolder
    // is not overridden, so the base still gives the folder of a DU whose owners have all been
    // removed.
    return FilteredHaveInfos(
        m_base->GetInstallEntryDUHaveInfos(duId),
        [this](const std::wstring& installEntryId) { return !IsRemoved(installEntryId); });
}

boost::shared_ptr<std::vector<RevisionedID>> RemoveProductInstallState::GetDUsForInstallEntry(
    const std::wstring& installEntryId) const
{
    if (IsRemoved(installEntryId))
        return boost::make_shared<std::vector<RevisionedID>>();
    return m_base->GetDUsForInstallEntry(installEntryId);
}

// ---- ModifyProductInstallState

ModifyProductInstallState::ModifyProductInstallState(
    const boost::shared_ptr<IInstallState>& base, const std::wstring& installEntryId,
    const boost::shared_ptr<std::vector<std::wstring>>& instances)
    : InstallStateDecorator(base), m_installEntryId(installEntryId), m_instances(instances)
{
    VELMORA_ASSERT(m_instances);
}

boost::shared_ptr<std::vector<std::wstring>> ModifyProductInstallState::GetInstances(
    const std::wstring& installEntryId) const
{
    // Replaces the instance list as a whole rather than merging it with the base's. Other entries
    // are not adjusted, since the set of entries, and with it the DUs they bring, stays the same.
    if (installEntryId == m_installEntryId)
        return CopyOf(m_instances);
    return m_base->GetInstances(installEntryId);
}

// ---- FilteredInstallState

FilteredInstallState::FilteredInstallState(const std::wstring& keptId,
                                           const boost::shared_ptr<IInstallState>& base)
    : InstallStateDecorator(base), m_keptId(keptId)
{
}

// Returns a new list with at most one entry, the first whose id matches, and leaves the base's
// list untouched. Used for both lists, so the kept entry stays enabled or disabled as it was in
// the base.
EntryList FilteredInstallState::KeptEntry(const EntryList& entries) const
{
    const auto kept = boost::make_shared<std::vector<InstallEntry>>();
    const auto found = std::find_if(entries->begin(), entries->end(),
                                    [this](const InstallEntry& entry) { return entry.GetId() == m_keptId; });
    if (found != entries->end())
        kept->push_back(*found);
    return kept;
}

EntryList FilteredInstallState::GetEnabledInstallEntries() const
{
    return KeptEntry(m_base->GetEnabledInstallEntries());
}

EntryList FilteredInstallState::GetDisabledInstallEntries() const
{
    return KeptEntry(m_base->GetDisabledInstallEntries());
}

boost::shared_ptr<std::vector<std::wstring>> FilteredInstallState::GetInstances(
    const std::wstring& installEntryId) const
{
    if (installEntryId == m_keptId)
        return m_base->GetInstances(installEntryId);
    return NoInstances();
}

// Drops the pairs of all other owners, so a DU that the kept entry does not hold gives an empty
// list. Folder look-ups are not narrowed in this way and still answer for any DU the base knows.
HaveInfoList FilteredInstallState::GetInstallEntryDUHaveInfos(const ResolvedID& duId) const
{
    return FilteredHaveInfos(
        m_base->GetInstallEntryDUHaveInfos(duId),
        [this](const std::wstring& installEntryId) { return installEntryId == m_keptId; });
}

boost::shared_ptr<std::vector<RevisionedID>> FilteredInstallState::GetDUsForInstallEntry(
    const std::wstring& installEntryId) const
{
    if (installEntryId == m_keptId)
        return m_base->GetDUsForInstallEntry(installEntryId);
    return boost::make_shared<std::vector<RevisionedID>>();
}

// ---- MigratedDUFolderInstallState

MigratedDUFolderInstallState::MigratedDUFolderInstallState(const boost::shared_ptr<IInstallState>& base,
                                                           const std::wstring& rootFolder)
    : InstallStateDecorator(base), m_rootFolder(rootFolder)
{
}

std::wstring MigratedDUFolderInstallState::GetDUFolder(const RevisionedID& duId) const
{
    // The base decides whether the DU has a folder at all; its actual path is discarded and only
    // its being empty matters. An unknown DU thus stays without a folder instead of getting an
    // invented one.
    if (m_base->GetDUFolder(duId).empty())
        return std::wstring();
    // The identifier becomes two folder names below the root: it must not climb out of it.
    if (!DUFolderStaysInsideRoot(duId))
    {
        InstallLog::Error(
            L"InstallStateMigrator::MigratedDUFolderInstallState / GetDUFolder(): A DU identifier "
            L"that would name a folder outside the root was refused.  Id: " +
            duId.Text());
        // To callers a refused identifier looks the same as a DU without a folder; only the log
        // tells the two apart.
        return std::wstring();
    }
    // No separator is put after the root, so the root must already end in one. Example with "/" as
    // separator: root "/data/du/", identifier "X" and revision "7" give "/data/du/X/7/".
    const std::wstring folder = m_rootFolder + duId.GetResolvedID().Text() + NativeSeparatorText +
                                duId.Revision() + NativeSeparatorText;
    // A missing folder is logged but does not change the result: the path is still returned, so a
    // caller must not take a non-empty answer as proof that the folder exists. The disk is checked
    // on every call.
    if (!PocoWrapper::File(folder).exists())
        InstallLog::Error(L"InstallStateMigrator::MigratedDUFolderInstallState / GetDUFolder(): Folder does "
                          L"not exist.  Path: " +
                          folder);
    return folder;
}

// ---- SourcedDUFolderInstallState

SourcedDUFolderInstallState::SourcedDUFolderInstallState(const boost::shared_ptr<IInstallState>& base,
                                                         const boost::shared_ptr<IInstallState>& folderSource)
    : InstallStateDecorator(base), m_folderSource(folderSource)
{
    VELMORA_ASSERT(m_folderSource);
}

// The base determines which DUs have a folder, the second state only where it is. If the base has
// none, the answer is empty even when the source knows one; if the source has none, the base's
// folder stands.
std::wstring SourcedDUFolderInstallState::GetDUFolder(const RevisionedID& duId) const
{
    const std::wstring folder = m_base->GetDUFolder(duId);
    if (folder.empty())
        return folder;
    const std::wstring sourced = m_folderSource->GetDUFolder(duId);
    return sourced.empty() ? folder : sourced;
}
} // namespace InstallStateMigrator
