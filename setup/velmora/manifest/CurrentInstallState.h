// The install state recorded in a manifest, read live from its rows.
#pragma once

#include "model/IInstallState.h"
#include "velmora/manifest/IManifestDB.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <set>
#include <string>

class SqliteManifestDB;

/// A view, never a copy: every query reads the manifest's rows as they are at the call,
/// so a row added after the state was made is seen by the next query.
///
/// - Enabled entries are those with a state row of 1, disabled ones those with 0; an
///   entry whose state row reads 2 (being written) or that has none is in neither list.
///   Entries come in the order they were added.
/// - Instances, DU lists and have-infos follow the link rows (instance and DU links of
///   the entry row with that id), in the order the links were added, whatever the DU
///   rows' installed flag.
/// - An entry id held by more than one entry row (rows no engine writes) is the latest
///   of those rows, whole: its state, instances and DU links. The earlier rows are
///   passed over with everything linked to them, each reported by one Error line (once
///   per state) naming the id and both rows.
/// - A DU revision's folder is the install cache folder + its ResolvedID + "/" + its
///   revision + "/" when a DU row of that revision exists. DU components compare
///   ignoring the case of A-Z, entry ids exactly.
///
/// Holds the manifest handle; queries take the manifest's lock, so they may come from
/// any thread. May throw ManifestAccessException.
class CurrentInstallState final : public IInstallState
{
  public:
    /// The state of the manifest, which must come from SqliteManifest::GetSqliteManifest
    /// (an assertion fails otherwise). installCacheFolder ends with a separator.
    static boost::shared_ptr<IInstallState> GetCurrentInstallState(
        const boost::shared_ptr<IManifestDB>& manifest, const std::wstring& installCacheFolder);

    CurrentInstallState(const boost::shared_ptr<IManifestDB>& manifest,
                        const std::wstring& installCacheFolder);
    ~CurrentInstallState();
    CurrentInstallState(const CurrentInstallState&) = delete;
    CurrentInstallState& operator=(const CurrentInstallState&) = delete;

    boost::shared_ptr<std::vector<InstallEntry>> GetEnabledInstallEntries() const override;
    boost::shared_ptr<std::vector<InstallEntry>> GetDisabledInstallEntries() const override;
    boost::shared_ptr<std::vector<std::wstring>> GetInstances(
        const std::wstring& installEntryId) const override;
    boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> GetInstallEntryDUHaveInfos(
        const ResolvedID& duId) const override;
    boost::shared_ptr<std::vector<RevisionedID>> GetDUsForInstallEntry(
        const std::wstring& installEntryId) const override;
    /// "" for a revision without a DU row. Also "", with an Error line, for an id whose
    /// folder would not lie inside the cache folder: a component holding "/" or NUL, or
    /// the revision "." or "..".
    std::wstring GetDUFolder(const RevisionedID& duId) const override;

  private:
    boost::shared_ptr<std::vector<InstallEntry>> GetEntriesInState(std::int32_t state) const;
    /// Logs each entry row that a later row of the same id shadows, once.
    void ReportShadowedEntries() const;

    boost::shared_ptr<IManifestDB> m_manifest;
    SqliteManifestDB& m_database;
    std::wstring m_installCacheFolder;
    /// Rows reported by ReportShadowedEntries; guarded by the manifest's lock.
    mutable std::set<std::int32_t> m_reportedRows;
};

/// True when a DU revision's folder below a root, the root + its ResolvedID text + "/" +
/// its revision + "/", stays inside that root: no component holds "/" or NUL, and the
/// revision is neither "." nor "..". Every state that names DU folders so checks an id
/// before joining it to a root.
bool DUFolderStaysInsideRoot(const RevisionedID& id);
