#include "velmora/transaction/ManifestUpdate.h"

#include "model/IInstallDelta.h"
#include "model/IProcessedInstallState.h"
#include "setuplib/Assert.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/states/InstallCalculator.h"
#include "velmora/transaction/InstalliverseHelper.h"
#include "velmora/transaction/ManifestSavepoint.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// ---- Patterns: -1 and "" match anything.

/// The entry's identity: its row with the display name left out. The display name is no
/// part of an entry's identity, and a commit rewrites it to the product's full name while
/// the model's entry keeps the short name.
ManifestEntryRecord EntryPattern(const InstallEntry& entry)
{
    ManifestEntryRecord pattern = ToManifestEntryRecord(entry);
    pattern.displayName.clear();
    return pattern;
}

/// Every row of the entry id.
ManifestEntryRecord EntryIdPattern(const InstallEntry& entry)
{
    ManifestEntryRecord pattern;
    pattern.id = -1;
    pattern.entryId = entry.GetId();
    return pattern;
}

/// Every row of the revision, installed or not.
ManifestDURecord DUPattern(const RevisionedID& id)
{
    return ToManifestDURecord(id);
}

/// The delta with its repair DUs (in both DU lists) taken out of both lists, or the delta
/// itself when it repairs nothing: a repaired DU keeps its rows and its installed flag.
boost::shared_ptr<IInstallDelta> WithoutRepairDUs(const boost::shared_ptr<IInstallDelta>& delta)
{
    const boost::shared_ptr<std::vector<RevisionedID>> dusToInstall = delta->GetDUsToInstall();
    const boost::shared_ptr<std::vector<RevisionedID>> dusToUninstall = delta->GetDUsToUninstall();
    const std::set<RevisionedID> installSet(dusToInstall->begin(), dusToInstall->end());
    const std::set<RevisionedID> uninstallSet(dusToUninstall->begin(), dusToUninstall->end());
    std::set<RevisionedID> repairDUs;
    std::set_intersection(installSet.begin(), installSet.end(), uninstallSet.begin(), uninstallSet.end(),
                          std::inserter(repairDUs, repairDUs.end()));
    if (repairDUs.empty())
        return delta;

    const auto without = [&repairDUs](const std::set<RevisionedID>& set) {
        const auto list = boost::make_shared<std::vector<RevisionedID>>();
        std::set_difference(set.begin(), set.end(), repairDUs.begin(), repairDUs.end(),
                            std::back_inserter(*list));
        return list;
    };
    return boost::make_shared<InstallDelta>(
        without(installSet), without(uninstallSet), delta->GetAddedInstanceIds(),
        delta->GetRemovedInstanceIds(), delta->GetAddedInstallEntries(), delta->GetRemovedInstallEntries(),
        delta->GetAddedDisabledInstallEntries(), delta->GetRemovedDisabledInstallEntries(),
        delta->GetAddedInstallEntryDUs(), delta->GetRemovedInstallEntryDUs(), delta->GetAddedReferencedDUs(),
        delta->GetRemovedReferencedDUs());
}

/// The entries of the lists to enter, by id (a later one replacing an earlier one), less
/// the ids of the entries of the lists to leave out; in the plain order of the ids.
std::map<std::wstring, InstallEntry> EntriesById(
    std::initializer_list<boost::shared_ptr<std::vector<InstallEntry>>> entered,
    std::initializer_list<boost::shared_ptr<std::vector<InstallEntry>>> leftOut)
{
    std::map<std::wstring, InstallEntry> entries;
    for (const auto& list : entered)
        for (const InstallEntry& entry : *list)
            entries[entry.GetId()] = entry;
    for (const auto& list : leftOut)
        for (const InstallEntry& entry : *list)
            entries.erase(entry.GetId());
    return entries;
}

std::wstring RowCount(std::size_t count)
{
    return std::to_wstring(count) + (count == 1 ? L" row" : L" rows");
}

/// The one row of the entry's identity.
ManifestEntryRecord FindEntryRow(IManifestDB& manifest, const InstallEntry& entry)
{
    const boost::shared_ptr<std::vector<ManifestEntryRecord>> foundManifestEntryList =
        manifest.FindInstallEntries(EntryPattern(entry));
    VELMORA_ASSERT_MSG(foundManifestEntryList->size() == 1,
                       L"The install entry " + entry.GetIdentity() + L" has " +
                           RowCount(foundManifestEntryList->size()) + L" in the manifest.");
    return foundManifestEntryList->front();
}

/// The one row of the entry's id.
ManifestEntryRecord FindEntryRowById(IManifestDB& manifest, const InstallEntry& entry)
{
    const boost::shared_ptr<std::vector<ManifestEntryRecord>> foundManifestEntryList =
        manifest.FindInstallEntries(EntryIdPattern(entry));
    VELMORA_ASSERT_MSG(foundManifestEntryList->size() == 1,
                       L"The install entry id " + entry.GetId() + L" has " +
                           RowCount(foundManifestEntryList->size()) + L" in the manifest.");
    return foundManifestEntryList->front();
}

/// The one row of the revision, for a link.
ManifestDURecord FindDURowForLink(IManifestDB& manifest, const RevisionedID& id)
{
    const boost::shared_ptr<std::vector<ManifestDURecord>> foundManifestDUList =
        manifest.FindDURecords(DUPattern(id));
    VELMORA_ASSERT_MSG(foundManifestDUList->size() == 1, L"The DU revision " + id.Text() + L" has " +
                                                             RowCount(foundManifestDUList->size()) +
                                                             L" in the manifest.");
    return foundManifestDUList->front();
}

/// The one state row of an entry row.
ManifestEntryPrimeRecord FindEntryStateRow(IManifestDB& manifest, const ManifestEntryRecord& entryRow)
{
    const boost::shared_ptr<std::vector<ManifestEntryPrimeRecord>> foundManifestEntryPrimeList =
        manifest.FindInstallEntryPrimes(ManifestEntryPrimeRecord{entryRow.id, -1});
    VELMORA_ASSERT_MSG(foundManifestEntryPrimeList->size() == 1,
                       L"The install entry " + entryRow.entryId + L" has " +
                           RowCount(foundManifestEntryPrimeList->size()) + L" of state in the manifest.");
    return foundManifestEntryPrimeList->front();
}

/// Sets the installed flag of the one row of each revision.
void SetInstalledFlags(IManifestDB& manifest, const std::vector<RevisionedID>& ids, std::int32_t installed)
{
    for (const RevisionedID& id : ids)
    {
        const boost::shared_ptr<std::vector<ManifestDURecord>> foundDUs =
            manifest.FindDURecords(DUPattern(id));
        VELMORA_ASSERT_MSG(foundDUs->size() == 1, L"The DU revision " + id.Text() + L" has " +
                                                      RowCount(foundDUs->size()) + L" in the manifest.");
        ManifestDURecord changed = foundDUs->front();
        changed.installed = installed;
        manifest.UpdateDURecord(foundDUs->front(), changed);
    }
}

/// Sets the state row of each entry.
void SetEntryStates(IManifestDB& manifest, const std::vector<InstallEntry>& entries, std::int32_t state)
{
    for (const InstallEntry& entry : entries)
    {
        const ManifestEntryRecord entryRow = FindEntryRow(manifest, entry);
        const ManifestEntryPrimeRecord stateRow = FindEntryStateRow(manifest, entryRow);
        manifest.UpdateInstallEntryPrime(stateRow, ManifestEntryPrimeRecord{entryRow.id, state});
    }
}

/// The row id of the first entry row of each entry id, from one reading of every entry row.
class EntryRowsById
{
  public:
    explicit EntryRowsById(IManifestDB& manifest)
    {
        const boost::shared_ptr<std::vector<ManifestEntryRecord>> rows = manifest.GetAllInstallEntries();
        for (const ManifestEntryRecord& row : *rows)
            m_firstRowIds.emplace(row.entryId, row.id); // keeps the first of an id
    }
    /// False when no row has the id.
    bool Find(const std::wstring& entryId, std::int32_t& rowId) const
    {
        const auto found = m_firstRowIds.find(entryId);
        if (found == m_firstRowIds.end())
            return false;
        rowId = found->second;
        return true;
    }

  private:
    std::map<std::wstring, std::int32_t> m_firstRowIds;
};

/// The links of the instances to their entries' rows; an instance whose entry has no row
/// gets none.
std::vector<ManifestIeInstanceRefRecord> InstanceLinks(IManifestDB& manifest, const EntryRowsById& entryRows,
                                                       const std::vector<QualifiedInstanceId>& instances)
{
    std::vector<ManifestIeInstanceRefRecord> links;
    for (const QualifiedInstanceId& instance : instances)
    {
        std::int32_t entryRowId = -1;
        if (!entryRows.Find(instance.installEntryId, entryRowId))
            continue;
        const boost::shared_ptr<std::vector<ManifestInstanceRecord>> mInstFound =
            manifest.FindInstances(ManifestInstanceRecord{-1, instance.instanceId, instance.installEntryId});
        VELMORA_ASSERT_MSG(mInstFound->size() > 0, L"The instance " + instance.instanceId + L" of " +
                                                       instance.installEntryId +
                                                       L" has no row in the manifest.");
        VELMORA_ASSERT_MSG(mInstFound->size() < 2, L"The instance " + instance.instanceId + L" of " +
                                                       instance.installEntryId + L" has " +
                                                       RowCount(mInstFound->size()) + L" in the manifest.");
        links.push_back(ManifestIeInstanceRefRecord{entryRowId, mInstFound->front().id});
    }
    return links;
}

/// The link of an entry's row to a DU row, with the links already stored for it.
ManifestIeDuRefRecord DULink(IManifestDB& manifest, const InstallEntryDU& entryDU,
                             boost::shared_ptr<std::vector<ManifestIeDuRefRecord>>& stored)
{
    const ManifestEntryRecord entryRow = FindEntryRowById(manifest, entryDU.first);
    const ManifestDURecord duRow = FindDURowForLink(manifest, entryDU.second);
    const ManifestIeDuRefRecord link{entryRow.id, duRow.id};
    stored = manifest.FindIeDuRefs(link);
    return link;
}
} // namespace

// The steps run in this order so that every row a step looks up is already there: entries
// and DU rows come before the links to them, and links go before the rows they point to.
void UpdateManifest(const boost::shared_ptr<IInstallDelta>& installDelta,
                    const boost::shared_ptr<IManifestDB>& manifest,
                    const boost::shared_ptr<IProcessedInstallState>& currentInstallState,
                    const boost::shared_ptr<IProcessedInstallState>& targetInstallState)
{
    VELMORA_ASSERT(installDelta);
    VELMORA_ASSERT(currentInstallState);
    VELMORA_ASSERT(targetInstallState);
    VELMORA_ASSERT(manifest);
    ManifestSavepoint savepoint(L"UpdateManifest", manifest);
    const boost::shared_ptr<IInstallDelta> delta = WithoutRepairDUs(installDelta);
    IManifestDB& rows = *manifest;

    // Entries new to the state, each with a state row that reads 2 until the entry states
    // are set below.
    const std::map<std::wstring, InstallEntry> addedEntries =
        EntriesById({delta->GetAddedInstallEntries(), delta->GetAddedDisabledInstallEntries()},
                    {delta->GetRemovedInstallEntries(), delta->GetRemovedDisabledInstallEntries()});
    for (const auto& added : addedEntries)
    {
        rows.AddInstallEntry(ToManifestEntryRecord(added.second));
        const ManifestEntryRecord entryRow = FindEntryRow(rows, added.second);
        rows.AddInstallEntryPrime(ManifestEntryPrimeRecord{entryRow.id, 2});
    }

    // Instances.
    const boost::shared_ptr<std::vector<QualifiedInstanceId>> instancesToAdd = delta->GetAddedInstanceIds();
    for (const QualifiedInstanceId& instance : *instancesToAdd)
        rows.AddInstance(ManifestInstanceRecord{-1, instance.instanceId, instance.installEntryId});

    // DU revisions new to the state, not installed yet.
    const boost::shared_ptr<std::vector<RevisionedID>> revisionsToAdd = delta->GetAddedReferencedDUs();
    for (const RevisionedID& id : *revisionsToAdd)
    {
        ManifestDURecord row = ToManifestDURecord(id);
        row.installed = 0;
        rows.AddDURecord(row);
    }

    // Entry-DU links: every one looked up before any is added.
    const boost::shared_ptr<std::vector<InstallEntryDU>> entryDUsToAdd = delta->GetAddedInstallEntryDUs();
    std::vector<ManifestIeDuRefRecord> duLinksToAdd;
    for (const InstallEntryDU& entryDU : *entryDUsToAdd)
    {
        boost::shared_ptr<std::vector<ManifestIeDuRefRecord>> mIeDuRefListFound;
        duLinksToAdd.push_back(DULink(rows, entryDU, mIeDuRefListFound));
        VELMORA_ASSERT_MSG(mIeDuRefListFound->size() == 0, L"The install entry " + entryDU.first.GetId() +
                                                               L" is already linked to the DU revision " +
                                                               entryDU.second.Text() + L".");
    }
    for (const ManifestIeDuRefRecord& link : duLinksToAdd)
        rows.AddIeDuRef(link);

    // Entry-instance links, from one reading of the entry rows. The same reading serves the
    // links removed below: nothing in between adds or deletes an entry row, and the entries
    // gone from the state are deleted after both.
    const EntryRowsById entryRows(rows);
    for (const ManifestIeInstanceRefRecord& link : InstanceLinks(rows, entryRows, *instancesToAdd))
        rows.AddIeInstanceRef(link);

    // Installed flags.
    SetInstalledFlags(rows, *delta->GetDUsToInstall(), 1);
    SetInstalledFlags(rows, *delta->GetDUsToUninstall(), 0);

    // Entry states; an entry that only moved between the enabled and the disabled list
    // changes here alone.
    SetEntryStates(rows, *delta->GetAddedInstallEntries(), 1);
    SetEntryStates(rows, *delta->GetAddedDisabledInstallEntries(), 0);

    // Entry-instance links removed.
    const boost::shared_ptr<std::vector<QualifiedInstanceId>> instancesToRemove =
        delta->GetRemovedInstanceIds();
    for (const ManifestIeInstanceRefRecord& link : InstanceLinks(rows, entryRows, *instancesToRemove))
        rows.DeleteIeInstanceRef(link);

    // Entry-DU links removed: every one looked up before any is deleted.
    const boost::shared_ptr<std::vector<InstallEntryDU>> entryDUsToRemove =
        delta->GetRemovedInstallEntryDUs();
    std::vector<ManifestIeDuRefRecord> duLinksToRemove;
    for (const InstallEntryDU& entryDU : *entryDUsToRemove)
    {
        boost::shared_ptr<std::vector<ManifestIeDuRefRecord>> mIeDuRefListFound;
        duLinksToRemove.push_back(DULink(rows, entryDU, mIeDuRefListFound));
        VELMORA_ASSERT_MSG(mIeDuRefListFound->size() == 1,
                           L"The install entry " + entryDU.first.GetId() + L" has " +
                               RowCount(mIeDuRefListFound->size()) + L" of its link to the DU revision " +
                               entryDU.second.Text() + L".");
    }
    for (const ManifestIeDuRefRecord& link : duLinksToRemove)
        rows.DeleteIeDuRef(link);

    // Entries gone from the state, with their state rows.
    const std::map<std::wstring, InstallEntry> removedEntries =
        EntriesById({delta->GetRemovedInstallEntries(), delta->GetRemovedDisabledInstallEntries()},
                    {delta->GetAddedInstallEntries(), delta->GetAddedDisabledInstallEntries()});
    for (const auto& removed : removedEntries)
    {
        const ManifestEntryRecord entryRow = FindEntryRow(rows, removed.second);
        rows.DeleteInstallEntry(entryRow);
        rows.DeleteInstallEntryPrime(FindEntryStateRow(rows, entryRow));
    }

    // Instances.
    for (const QualifiedInstanceId& instance : *instancesToRemove)
        rows.DeleteInstances(ManifestInstanceRecord{-1, instance.instanceId, instance.installEntryId});

    // DU revisions gone from the state: every row of each.
    const boost::shared_ptr<std::vector<RevisionedID>> revisionsToRemove = delta->GetRemovedReferencedDUs();
    for (const RevisionedID& id : *revisionsToRemove)
        rows.DeleteDURecords(DUPattern(id));

    savepoint.Release();
}
