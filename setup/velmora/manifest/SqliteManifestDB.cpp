/*
 * Carries out the typed manifest operations on a connection that several handles may share. The
 * public row methods only pick a row type and an operation name; the templates Find, GetAll, Add,
 * Delete and Update do the work from that type's table description. A pattern row becomes a bit
 * mask of the columns to compare, and the mask shapes the SQL and the binding alike. Row changes
 * run under the connection's mutex inside a savepoint named after the operation.
 */
#include "velmora/manifest/detail/SqliteManifestDB.h"

#include "platform/InstallLog.h"
#include "platform/Utf8Codec.h"
#include "setuplib/Assert.h"

namespace
{
// The connection takes savepoint names as UTF-8, while the interface hands them over as wide
// strings.
std::string Utf8(const std::wstring& text)
{
    return Platform::EncodeUtf8(text.data(), text.size());
}
} // namespace

SqliteManifestDB::SqliteManifestDB(const boost::shared_ptr<ManifestConnection>& connection)
    : m_connection(connection)
{
}

// The cast yields null for any other implementation of IManifestDB, which the second assertion
// reports. The reference answered owns nothing, so the caller's shared pointer must outlive its
// use.
SqliteManifestDB& SqliteManifestDB::Of(const boost::shared_ptr<IManifestDB>& manifest)
{
    VELMORA_ASSERT(manifest);
    SqliteManifestDB* database = dynamic_cast<SqliteManifestDB*>(manifest.get());
    VELMORA_ASSERT_MSG(database != nullptr,
                       L"The manifest was not opened by SqliteManifest::GetSqliteManifest.");
    return *database;
}

// The connection closes with its last handle (ManifestConnection's destructor).
SqliteManifestDB::~SqliteManifestDB() = default;

// PatternMask decides from the pattern's own fields which columns are compared. A caller that
// needs a fixed set of columns, as ManifestUtil does, calls Select with its own mask instead.
template <class Row> boost::shared_ptr<std::vector<Row>> SqliteManifestDB::Find(const Row& pattern)
{
    return Select(pattern, ManifestTables::TableOf<Row>().PatternMask(pattern));
}

template <class Row> boost::shared_ptr<std::vector<Row>> SqliteManifestDB::GetAll()
{
    // With mask 0 no column is compared, so the default row is only a placeholder.
    return Select(Row(), 0);
}

// The new id that Insert answers is dropped here; ManifestUtil::AddAndRetrieve keeps it for
// transaction rows.
template <class Row> void SqliteManifestDB::Add(const Row& row, const char* operation)
{
    std::lock_guard<std::recursive_mutex> lock(m_connection->Mutex());
    m_connection->InSavepoint(operation, [&] { Insert(row); });
}

// Whether a row matched is not reported: the result of Step is ignored, so a pattern without
// matches passes silently.
template <class Row> void SqliteManifestDB::Delete(const Row& pattern, const char* operation)
{
    const ManifestTables::Table<Row>& table = ManifestTables::TableOf<Row>();
    const unsigned mask = table.PatternMask(pattern);
    std::lock_guard<std::recursive_mutex> lock(m_connection->Mutex());
    m_connection->InSavepoint(operation, [&] {
        // The SQL text depends on the mask, so the mask is part of the statement's key. Two
        // patterns with the same columns set share a key and differ only in the values bound.
        ManifestStatement statement(
            *m_connection, m_connection->Prepare(StatementKey<Row>(DeleteOperation, mask),
                                                 [&] { return ManifestTables::DeleteSql(table, mask); }));
        ManifestTables::BindMasked(statement, table, mask, pattern, 1);
        statement.Step();
    });
}

// Writes all columns of newRow except the id into the rows that oldRow selects. Fields left unset
// in newRow are written too, so a caller changing one field must start from the complete stored
// row. The id in newRow is ignored.
template <class Row>
void SqliteManifestDB::Update(const Row& oldRow, const Row& newRow, const char* operation)
{
    const ManifestTables::Table<Row>& table = ManifestTables::TableOf<Row>();
    const unsigned mask = table.PatternMask(oldRow);
    // For a table of four columns with the id in column 0, this gives 2+4+8 = 14. UpdateSql is not
    // passed this mask, so the columns it sets must stay the same ones in the same order.
    unsigned valueColumns = 0;
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        if (table.columns[i].kind != ManifestTables::ColumnKind::Id)
            valueColumns |= 1u << i;
    std::lock_guard<std::recursive_mutex> lock(m_connection->Mutex());
    m_connection->InSavepoint(operation, [&] {
        ManifestStatement statement(
            *m_connection, m_connection->Prepare(StatementKey<Row>(UpdateOperation, mask),
                                                 [&] { return ManifestTables::UpdateSql(table, mask); }));
        // The new values take the parameters from 1 on, and BindMasked answers the next free
        // number for the pattern. With three values the pattern starts at 4; swapping the two
        // calls would put search values into the columns.
        const int next = ManifestTables::BindMasked(statement, table, valueColumns, newRow, 1);
        ManifestTables::BindMasked(statement, table, mask, oldRow, next);
        statement.Step();
    });
}

void SqliteManifestDB::Close()
{
    // This closes the connection itself, which other handles on the same file share, and not just
    // this handle.
    std::lock_guard<std::recursive_mutex> lock(m_connection->Mutex());
    m_connection->Close();
}

boost::shared_ptr<std::vector<ManifestEntryRecord>> SqliteManifestDB::FindInstallEntries(
    const ManifestEntryRecord& pattern)
{
    // The row type of the pattern selects the table, so the Find methods need no further argument.
    return Find(pattern);
}

boost::shared_ptr<std::vector<ManifestEntryRecord>> SqliteManifestDB::GetAllInstallEntries()
{
    // GetAll has no parameter to deduce the row type from, so it must be spelled out.
    return GetAll<ManifestEntryRecord>();
}

boost::shared_ptr<std::vector<ManifestEntryPrimeRecord>> SqliteManifestDB::FindInstallEntryPrimes(
    const ManifestEntryPrimeRecord& pattern)
{
    return Find(pattern);
}

boost::shared_ptr<std::vector<ManifestInstanceRecord>> SqliteManifestDB::FindInstances(
    const ManifestInstanceRecord& pattern)
{
    return Find(pattern);
}

boost::shared_ptr<std::vector<ManifestDURecord>> SqliteManifestDB::FindDURecords(
    const ManifestDURecord& pattern)
{
    return Find(pattern);
}

boost::shared_ptr<std::vector<ManifestDURecord>> SqliteManifestDB::GetAllDURecords()
{
    return GetAll<ManifestDURecord>();
}

boost::shared_ptr<std::vector<ManifestIeDuRefRecord>> SqliteManifestDB::FindIeDuRefs(
    const ManifestIeDuRefRecord& pattern)
{
    return Find(pattern);
}

boost::shared_ptr<std::vector<ManifestDUTransaction>> SqliteManifestDB::FindTransactions(
    const ManifestDUTransaction& pattern)
{
    return Find(pattern);
}

boost::shared_ptr<std::vector<ManifestDUTransaction>> SqliteManifestDB::GetAllTransactions()
{
    return GetAll<ManifestDUTransaction>();
}

boost::shared_ptr<std::vector<ManifestHistoryDU>> SqliteManifestDB::GetAllHistoryDUs()
{
    return GetAll<ManifestHistoryDU>();
}

boost::shared_ptr<std::vector<ManifestDUAction>> SqliteManifestDB::GetAllDUActions()
{
    return GetAll<ManifestDUAction>();
}

boost::shared_ptr<std::vector<ManifestProperty>> SqliteManifestDB::GetAllProperties()
{
    return GetAll<ManifestProperty>();
}

boost::shared_ptr<std::vector<ManifestProperty>> SqliteManifestDB::FindProperties(
    const ManifestProperty& pattern)
{
    return Find(pattern);
}

boost::shared_ptr<std::vector<ManifestTransactionElement>> SqliteManifestDB::GetAllTransactionElements()
{
    return GetAll<ManifestTransactionElement>();
}

// Takes the row with the highest rowid. On an empty table it answers false and leaves row as the
// caller passed it.
bool SqliteManifestDB::GetLastTransactionElementRow(ManifestTransactionElement& row)
{
    const ManifestTables::Table<ManifestTransactionElement>& table =
        ManifestTables::TableOf<ManifestTransactionElement>();
    std::lock_guard<std::recursive_mutex> lock(m_connection->Mutex());
    // Declared after the lock, so it is destroyed before the mutex is released. The column list
    // must keep the order in which ReadRow reads the columns.
    ManifestStatement statement(
        *m_connection, m_connection->Prepare("SELECT " + ManifestTables::detail::ColumnList(table, true) +
                                             " FROM " + table.name + " ORDER BY rowid DESC LIMIT 1"));
    if (!statement.Step())
        return false;
    row = ManifestTables::ReadRow(statement, table);
    return true;
}

boost::shared_ptr<std::vector<ManifestDUProperty>> SqliteManifestDB::FindDUProperties(
    const ManifestDUProperty& pattern)
{
    return Find(pattern);
}

boost::shared_ptr<std::vector<ManifestDUProperty>> SqliteManifestDB::GetAllDUProperties()
{
    return GetAll<ManifestDUProperty>();
}

void SqliteManifestDB::AddInstance(const ManifestInstanceRecord& row)
{
    // The text names the savepoint, as in the other Add, Delete and Update calls below.
    Add(row, "AddInstance");
}

void SqliteManifestDB::AddInstallEntry(const ManifestEntryRecord& row)
{
    Add(row, "AddInstallEntry");
}

void SqliteManifestDB::AddInstallEntryPrime(const ManifestEntryPrimeRecord& row)
{
    Add(row, "AddInstallEntryPrime");
}

void SqliteManifestDB::AddIeInstanceRef(const ManifestIeInstanceRefRecord& row)
{
    Add(row, "AddIeInstanceRef");
}

void SqliteManifestDB::AddDURecord(const ManifestDURecord& row)
{
    Add(row, "AddDURecord");
}

void SqliteManifestDB::AddIeDuRef(const ManifestIeDuRefRecord& row)
{
    Add(row, "AddIeDuRef");
}

void SqliteManifestDB::AddDUAction(const ManifestDUAction& row)
{
    Add(row, "AddDUAction");
}

void SqliteManifestDB::AddProperty(const ManifestProperty& row)
{
    Add(row, "AddProperty");
}

void SqliteManifestDB::AddTransactionElement(const ManifestTransactionElement& row)
{
    Add(row, "AddTransactionElement");
}

void SqliteManifestDB::AddDUProperty(const ManifestDUProperty& row)
{
    Add(row, "AddDUProperty");
}

void SqliteManifestDB::DeleteInstances(const ManifestInstanceRecord& pattern)
{
    // Singular and plural names among these methods make no difference: each passes its pattern to
    // the same Delete, which sets no limit of one row.
    Delete(pattern, "DeleteInstances");
}

void SqliteManifestDB::DeleteInstallEntry(const ManifestEntryRecord& pattern)
{
    Delete(pattern, "DeleteInstallEntry");
}

void SqliteManifestDB::DeleteInstallEntryPrime(const ManifestEntryPrimeRecord& pattern)
{
    Delete(pattern, "DeleteInstallEntryPrime");
}

void SqliteManifestDB::DeleteIeInstanceRef(const ManifestIeInstanceRefRecord& pattern)
{
    Delete(pattern, "DeleteIeInstanceRef");
}

void SqliteManifestDB::DeleteDURecords(const ManifestDURecord& pattern)
{
    Delete(pattern, "DeleteDURecords");
}

void SqliteManifestDB::DeleteIeDuRef(const ManifestIeDuRefRecord& pattern)
{
    Delete(pattern, "DeleteIeDuRef");
}

void SqliteManifestDB::DeleteDUActions(const ManifestDUAction& pattern)
{
    Delete(pattern, "DeleteDUActions");
}

void SqliteManifestDB::DeleteTransaction(const ManifestDUTransaction& pattern)
{
    Delete(pattern, "DeleteTransaction");
}

void SqliteManifestDB::DeleteDUProperties(const ManifestDUProperty& pattern)
{
    Delete(pattern, "DeleteDUProperties");
}

void SqliteManifestDB::UpdateInstallEntry(const ManifestEntryRecord& oldRow,
                                          const ManifestEntryRecord& newRow)
{
    // oldRow serves as a search pattern, not as a check that the row is unchanged; Update does not
    // report when nothing matches.
    Update(oldRow, newRow, "UpdateInstallEntry");
}

void SqliteManifestDB::UpdateInstallEntryPrime(const ManifestEntryPrimeRecord& oldRow,
                                               const ManifestEntryPrimeRecord& newRow)
{
    Update(oldRow, newRow, "UpdateInstallEntryPrime");
}

void SqliteManifestDB::UpdateDURecord(const ManifestDURecord& oldRow, const ManifestDURecord& newRow)
{
    Update(oldRow, newRow, "UpdateDURecord");
}

void SqliteManifestDB::UpdateTransaction(const ManifestDUTransaction& oldRow,
                                         const ManifestDUTransaction& newRow)
{
    Update(oldRow, newRow, "UpdateTransaction");
}

void SqliteManifestDB::UpdateTransactionElement(const ManifestTransactionElement& oldRow,
                                                const ManifestTransactionElement& newRow)
{
    Update(oldRow, newRow, "UpdateTransactionElement");
}

void SqliteManifestDB::UpdateDUProperty(const ManifestDUProperty& oldRow, const ManifestDUProperty& newRow)
{
    Update(oldRow, newRow, "UpdateDUProperty");
}

// All tables are emptied in one savepoint, so a failure partway does not leave some cleared and
// others full.
void SqliteManifestDB::Clear()
{
    std::lock_guard<std::recursive_mutex> lock(m_connection->Mutex());
    m_connection->InSavepoint("Clear", [&] {
        // The id counters (sqlite_sequence) stay: ids are never given twice.
        for (const std::string& table : ManifestTables::RowTableNames())
        {
            // SQLite cannot bind a table name as a parameter, so it is joined into the text; the
            // names come from ManifestTables, not from a caller.
            ManifestStatement statement(*m_connection, m_connection->Prepare("DELETE FROM " + table));
            statement.Step();
        }
        // A working manifest is cleared when its transaction ends: the hidden values it
        // held must not outlive that in the log either.
        m_connection->CheckpointAfterCommit();
    });
}

std::wstring SqliteManifestDB::GetInstalliverseId()
{
    std::lock_guard<std::recursive_mutex> lock(m_connection->Mutex());
    ManifestStatement statement(*m_connection,
                                m_connection->Prepare("SELECT value FROM manifest_info WHERE name = ?1"));
    // SQLite counts parameters from 1 but result columns from 0, hence Bind(1) here and Text(0)
    // below.
    statement.Bind(1, std::wstring(L"installiverseId"));
    // Without such a row the answer is an empty string, not an error.
    return statement.Step() ? statement.Text(0) : std::wstring();
}

// The lock taken here covers this call only. The caller's work and the matching EndSavepoint or
// RollbackSavepoint, given the same name, take it anew.
void SqliteManifestDB::BeginSavepoint(const std::wstring& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_connection->Mutex());
    m_connection->BeginSavepoint(Utf8(name));
}

void SqliteManifestDB::EndSavepoint(const std::wstring& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_connection->Mutex());
    m_connection->EndSavepoint(Utf8(name));
}

void SqliteManifestDB::RollbackSavepoint(const std::wstring& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_connection->Mutex());
    m_connection->RollbackSavepoint(Utf8(name));
}

void SqliteManifestDB::BeginUnflushedSavepoint(const std::wstring& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_connection->Mutex());
    // The false is the only difference from BeginSavepoint; there is no separate way to end such a
    // savepoint.
    m_connection->BeginSavepoint(Utf8(name), false);
}

void SqliteManifestDB::FlushCommits()
{
    std::lock_guard<std::recursive_mutex> lock(m_connection->Mutex());
    m_connection->FlushLog();
}

bool SqliteManifestDB::ConvertToLatestSchema()
{
    std::lock_guard<std::recursive_mutex> lock(m_connection->Mutex());
    // Stays false on the early return below, which leaves the savepoint normally after logging the
    // refusal. With SchemaVersion at 1, a manifest of version 2 answers false and one of version 1
    // answers true with nothing changed.
    bool converted = false;
    m_connection->InSavepoint("ConvertToLatestSchema", [&] {
        const int version = m_connection->ReadSchemaVersion();
        if (version > ManifestTables::SchemaVersion)
        {
            InstallLog::Error("The manifest " + m_connection->Path() + " has schema version " +
                              std::to_string(version) + ", newer than this engine's " +
                              std::to_string(ManifestTables::SchemaVersion) + ".");
            return;
        }
        // Version 1 is the first schema: nothing older exists to convert yet.
        converted = true;
    });
    return converted;
}
