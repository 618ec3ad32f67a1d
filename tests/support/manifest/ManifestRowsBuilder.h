// Writes install entries into a manifest row by row, as the engine's manifest update
// would leave them, for tests that read install states from a hand-built manifest.
// Header-only: a suite that includes it links the manifest library itself.
#pragma once

#include "setuplib/DUID.h"
#include "velmora/manifest/IManifestDB.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport
{
/// One install entry and what it holds.
struct ManifestEntryPlan
{
    std::wstring entryId;
    std::wstring entryType = L"Product";
    /// 1 enabled, 0 disabled, 2 being written; -1 writes no state row.
    std::int32_t state = 1;
    /// RevisionedID texts; a DU row is added for each one not recorded yet.
    std::vector<std::wstring> dus;
    std::vector<std::wstring> instances;
    std::wstring displayName;
    std::wstring oem;
    /// The product DU's ResolvedID text; the entry id when empty.
    std::wstring productDUId;
};

/// The DU row of a revision text, with the given installed flag.
inline ManifestDURecord MakeDURecord(const std::wstring& revisionedId, std::int32_t installed = 1)
{
    const RevisionedID id(revisionedId);
    ManifestDURecord row;
    row.coreID = id.CoreID();
    row.version = id.Version();
    row.locale = id.Locale();
    row.objectModel = id.ObjectModel();
    row.revision = id.Revision();
    row.installed = installed;
    return row;
}

/// Adds the entry row, its state row, the DU and instance rows and the links of both;
/// answers the entry row's id.
inline std::int32_t AddInstallEntryRows(IManifestDB& manifest, const ManifestEntryPlan& planned)
{
    ManifestEntryRecord entry;
    entry.entryId = planned.entryId;
    entry.entryType = planned.entryType;
    entry.productDUId = planned.productDUId.empty() ? planned.entryId : planned.productDUId;
    entry.oem = planned.oem;
    entry.displayName = planned.displayName;
    manifest.AddInstallEntry(entry);
    const std::int32_t entryRowId = manifest.FindInstallEntries(entry)->back().id;
    if (planned.state != -1)
        manifest.AddInstallEntryPrime(ManifestEntryPrimeRecord{entryRowId, planned.state});
    for (const std::wstring& du : planned.dus)
    {
        ManifestDURecord pattern = MakeDURecord(du, -1);
        if (manifest.FindDURecords(pattern)->empty())
            manifest.AddDURecord(MakeDURecord(du));
        manifest.AddIeDuRef(ManifestIeDuRefRecord{entryRowId, manifest.FindDURecords(pattern)->front().id});
    }
    for (const std::wstring& instanceId : planned.instances)
    {
        const ManifestInstanceRecord instance{-1, instanceId, planned.entryId};
        manifest.AddInstance(instance);
        manifest.AddIeInstanceRef(
            ManifestIeInstanceRefRecord{entryRowId, manifest.FindInstances(instance)->back().id});
    }
    return entryRowId;
}
} // namespace testsupport
