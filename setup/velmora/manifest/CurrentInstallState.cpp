/*
 * Answers questions about install entries, their instances and their DUs by running SQL joins over
 * the manifest's tables. A query opens a StateQuery, which takes the manifest's lock and gets a
 * statement by its key, then binds the values, steps through the rows and copies them into a fresh
 * list. The lists of enabled and disabled entries go through one helper, which first logs shadowed
 * entry rows; the set of rows already logged is the only thing remembered between calls.
 * GetDUFolder returns a path instead, after checking the id's text and looking for its row.
 */
#include "velmora/manifest/CurrentInstallState.h"

#include "platform/InstallLog.h"
#include "setuplib/StringUtils.h"
#include "velmora/manifest/detail/SqliteManifestDB.h"

#include <boost/make_shared.hpp>

namespace
{
// The state's own joins over the link tables: one statement per query, not one per row.
//
// An entry id names one entry. Should the rows hold it twice (a fault of whatever wrote
// them), the later row is the entry, whole: its state, instances and DU links; the
// earlier row and everything linked to it are passed over (ShadowedEntries finds them).
const char* const LatestRow =
    " AND NOT EXISTS (SELECT 1 FROM install_entries l WHERE l.entryId = e.entryId AND l.id > e.id)";
// EXISTS rather than a join, so an entry with several matching state rows still comes once.
// LatestRow looks at the entry id alone, not the state: if row 3 is enabled and row 7 of the same
// id is disabled, asking for state 1 gives neither and asking for 0 gives row 7.
const std::string EntriesInState =
    std::string(
        "SELECT e.entryId, e.displayName, e.oem, e.productDUId, e.entryType FROM install_entries e"
        " WHERE EXISTS (SELECT 1 FROM install_entry_primes p WHERE p.entryRowId = e.id AND p.state = ?1)") +
    LatestRow + " ORDER BY e.id";
// LatestRow starts with AND and names the alias e, so a statement it is appended to needs a WHERE
// clause and must call install_entries e.
const std::string InstancesOfEntry =
    std::string("SELECT i.instanceId FROM install_entries e"
                " JOIN ie_instance_refs r ON r.entryRowId = e.id JOIN instances i ON i.id = r.instanceRowId"
                " WHERE e.entryId = ?1") +
    LatestRow + " ORDER BY r.rowid";
// The revision is selected but not matched, so an entry linked to two revisions of the DU gives
// two rows.
const std::string EntriesHoldingDU =
    std::string("SELECT e.entryId, d.coreID, d.version, d.locale, d.objectModel, d.revision FROM du_records d"
                " JOIN ie_du_refs r ON r.duRowId = d.id JOIN install_entries e ON e.id = r.entryRowId"
                " WHERE d.coreID = ?1 AND d.version = ?2 AND d.locale = ?3 AND d.objectModel = ?4") +
    LatestRow + " ORDER BY r.rowid";
const std::string DUsOfEntry =
    std::string("SELECT d.coreID, d.version, d.locale, d.objectModel, d.revision FROM install_entries e"
                " JOIN ie_du_refs r ON r.entryRowId = e.id JOIN du_records d ON d.id = r.duRowId"
                " WHERE e.entryId = ?1") +
    LatestRow + " ORDER BY r.rowid";
const char* const DURevisionExists =
    "SELECT 1 FROM du_records WHERE coreID = ?1 AND version = ?2 AND locale = ?3"
    " AND objectModel = ?4 AND revision = ?5 LIMIT 1";
// Pairs each shadowed row with the highest row of its id, not the next one: rows 2, 5 and 9 of one
// id give 2 with 9 and 5 with 9.
const char* const ShadowedEntries =
    "SELECT e.entryId, e.id, (SELECT max(l.id) FROM install_entries l WHERE l.entryId = e.entryId)"
    " FROM install_entries e"
    " WHERE EXISTS (SELECT 1 FROM install_entries l WHERE l.entryId = e.entryId AND l.id > e.id) ORDER BY "
    "e.id";

// Keys of the state's statements in the connection's cache, apart from the generic
// operations' keys (table number << 12: at most 12 << 12).
enum StatementKey : std::uint32_t
{
    // 0x10000 is 65536, above the highest generic key of 12 << 12 = 49152; the keys after it count
    // up from there.
    EntriesInStateKey = 0x10000,
    InstancesOfEntryKey,
    EntriesHoldingDUKey,
    DUsOfEntryKey,
    DURevisionExistsKey,
    ShadowedEntriesKey
};

/// One run of one of the state's statements, under the manifest's lock for its length.
class StateQuery
{
  public:
    // Members are initialised in the order they are declared, so the lock is held before the
    // statement is prepared. For a statement kept as const char*, sql is a temporary that ends
    // with the caller's declaration, so no reference to it may be stored here.
    StateQuery(SqliteManifestDB& database, StatementKey key, const std::string& sql)
        : m_lock(database.Connection().Mutex()),
          m_statement(database.Connection(), database.Connection().Prepare(key, [&sql] { return sql; }))
    {
    }
    ManifestStatement& Statement()
    {
        return m_statement;
    }

  private:
    std::lock_guard<std::recursive_mutex> m_lock; // released after the statement is reset
    ManifestStatement m_statement;
};

/// Binds core id, version, locale and object model as ?1 to ?4.
template <class Id> void BindDUComponents(ManifestStatement& statement, const Id& id)
{
    // The revision is left out because a ResolvedID is bound here too; GetDUFolder binds it
    // separately as ?5.
    statement.Bind(1, id.CoreID());
    statement.Bind(2, id.Version());
    statement.Bind(3, id.Locale());
    statement.Bind(4, id.ObjectModel());
}

/// The revision in columns first..first+4 (core id, version, locale, object model, revision).
RevisionedID ReadRevisionedID(const ManifestStatement& statement, int first)
{
    return RevisionedID(statement.Text(first), statement.Text(first + 1), statement.Text(first + 2),
                        statement.Text(first + 3), statement.Text(first + 4));
}

} // namespace

bool DUFolderStaysInsideRoot(const RevisionedID& id)
{
    const std::wstring& text = id.Text();
    // A separator in any component would add folder levels to the path, and a NUL would cut it
    // short where it is passed on as a C string.
    if (text.find(NativeSeparator) != std::wstring::npos || text.find(L'\0') != std::wstring::npos)
        return false;
    const std::wstring revision = id.Revision();
    // The revision is a path component by itself: "." would name the folder above it and ".." the
    // root. Only these exact texts are refused, so "1..2" passes.
    return revision != L"." && revision != L"..";
}

boost::shared_ptr<IInstallState> CurrentInstallState::GetCurrentInstallState(
    const boost::shared_ptr<IManifestDB>& manifest, const std::wstring& installCacheFolder)
{
    return boost::make_shared<CurrentInstallState>(manifest, installCacheFolder);
}

// The database is kept as a plain reference, which keeps nothing alive; the shared pointer beside
// it holds the manifest. The cache folder is stored as given, with no separator added.
CurrentInstallState::CurrentInstallState(const boost::shared_ptr<IManifestDB>& manifest,
                                         const std::wstring& installCacheFolder)
    : m_manifest(manifest), m_database(SqliteManifestDB::Of(manifest)),
      m_installCacheFolder(installCacheFolder)
{
}

CurrentInstallState::~CurrentInstallState() = default;

void CurrentInstallState::ReportShadowedEntries() const
{
    StateQuery query(m_database, ShadowedEntriesKey, ShadowedEntries);
    ManifestStatement& statement = query.Statement();
    while (statement.Step())
    {
        const std::int32_t row = statement.Int(1);
        const std::int32_t latest = statement.Int(2);
        // The insert fails for a row logged before, which keeps repeated queries quiet. With rows
        // 4 and 9 of one id, row 4 is logged once; if row 12 joins them later, only row 9 is new.
        // The query above still holds the lock that guards the set.
        if (!m_reportedRows.insert(row).second)
            continue;
        InstallLog::Error(L"The manifest holds the install entry " + statement.Text(0) + L" twice, in rows " +
                          std::to_wstring(row) + L" and " + std::to_wstring(latest) + L": row " +
                          std::to_wstring(latest) + L" is used, row " + std::to_wstring(row) +
                          L" is ignored with its instances and DUs.");
    }
}

boost::shared_ptr<std::vector<InstallEntry>> CurrentInstallState::GetEntriesInState(std::int32_t state) const
{
    // Only these lists trigger the report; the other queries pass over shadowed rows silently. The
    // lock is released between the report and the query below.
    ReportShadowedEntries();
    StateQuery query(m_database, EntriesInStateKey, EntriesInState);
    ManifestStatement& statement = query.Statement();
    statement.Bind(1, state);
    auto entries = boost::make_shared<std::vector<InstallEntry>>();
    while (statement.Step())
    {
        // Any text other than exactly "Patch", an empty one included, is read as a product.
        const InstallEntryType type =
            statement.Text(4) == L"Patch" ? InstallEntryType::Patch : InstallEntryType::Product;
        entries->emplace_back(statement.Text(0), statement.Text(1), statement.Text(2),
                              ResolvedID(statement.Text(3)), type);
    }
    return entries;
}

boost::shared_ptr<std::vector<InstallEntry>> CurrentInstallState::GetEnabledInstallEntries() const
{
    return GetEntriesInState(1);
}

boost::shared_ptr<std::vector<InstallEntry>> CurrentInstallState::GetDisabledInstallEntries() const
{
    return GetEntriesInState(0);
}

boost::shared_ptr<std::vector<std::wstring>> CurrentInstallState::GetInstances(
    const std::wstring& installEntryId) const
{
    // An unknown entry id gives an empty list, not a null pointer.
    StateQuery query(m_database, InstancesOfEntryKey, InstancesOfEntry);
    ManifestStatement& statement = query.Statement();
    statement.Bind(1, installEntryId);
    auto instances = boost::make_shared<std::vector<std::wstring>>();
    while (statement.Step())
        instances->push_back(statement.Text(0));
    return instances;
}

boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> CurrentInstallState::GetInstallEntryDUHaveInfos(
    const ResolvedID& duId) const
{
    StateQuery query(m_database, EntriesHoldingDUKey, EntriesHoldingDU);
    ManifestStatement& statement = query.Statement();
    BindDUComponents(statement, duId);
    auto infos = boost::make_shared<std::vector<InstallEntryDUHaveInfo>>();
    while (statement.Step())
        infos->emplace_back(statement.Text(0), ReadRevisionedID(statement, 1));
    return infos;
}

boost::shared_ptr<std::vector<RevisionedID>> CurrentInstallState::GetDUsForInstallEntry(
    const std::wstring& installEntryId) const
{
    StateQuery query(m_database, DUsOfEntryKey, DUsOfEntry);
    ManifestStatement& statement = query.Statement();
    statement.Bind(1, installEntryId);
    auto dus = boost::make_shared<std::vector<RevisionedID>>();
    while (statement.Step())
        dus->push_back(ReadRevisionedID(statement, 0));
    return dus;
}

std::wstring CurrentInstallState::GetDUFolder(const RevisionedID& duId) const
{
    // An empty id is answered without an Error line, unlike a refused one.
    if (duId.IsEmpty())
        return std::wstring();
    if (!DUFolderStaysInsideRoot(duId))
    {
        InstallLog::Error(L"A DU identifier that would name a folder outside the install cache was refused.");
        return std::wstring();
    }
    StateQuery query(m_database, DURevisionExistsKey, DURevisionExists);
    ManifestStatement& statement = query.Statement();
    BindDUComponents(statement, duId);
    statement.Bind(5, duId.Revision());
    if (!statement.Step())
        return std::wstring();
    // Built from the id passed in, not from the row found. With the cache folder "/c/", a
    // ResolvedID text "R" and revision "5" the result is "/c/R/5/". Whether that folder exists on
    // disk is not checked.
    return m_installCacheFolder + duId.GetResolvedID().Text() + NativeSeparatorText + duId.Revision() +
           NativeSeparatorText;
}
