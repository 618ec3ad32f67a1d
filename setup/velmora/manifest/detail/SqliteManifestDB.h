// Private to the manifest library: IManifestDB over one shared SQLite connection, every
// operation made from the row type's descriptor (ManifestTables.h).
#pragma once

#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/detail/ManifestConnection.h"
#include "velmora/manifest/detail/ManifestTables.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <mutex>

/// A handle on a manifest file. Holds the file's connection for as long as it lives;
/// every operation holds the connection's lock while it runs, so a handle may be used
/// from any thread, one operation at a time (a savepoint opened by one thread takes in
/// what any other writes before it ends).
class SqliteManifestDB final : public IManifestDB
{
  public:
    explicit SqliteManifestDB(const boost::shared_ptr<ManifestConnection>& connection);
    ~SqliteManifestDB() override;
    SqliteManifestDB(const SqliteManifestDB&) = delete;
    SqliteManifestDB& operator=(const SqliteManifestDB&) = delete;

    void Close() override;
    boost::shared_ptr<std::vector<ManifestEntryRecord>> FindInstallEntries(
        const ManifestEntryRecord& pattern) override;
    boost::shared_ptr<std::vector<ManifestEntryRecord>> GetAllInstallEntries() override;
    boost::shared_ptr<std::vector<ManifestEntryPrimeRecord>> FindInstallEntryPrimes(
        const ManifestEntryPrimeRecord& pattern) override;
    boost::shared_ptr<std::vector<ManifestInstanceRecord>> FindInstances(
        const ManifestInstanceRecord& pattern) override;
    boost::shared_ptr<std::vector<ManifestDURecord>> FindDURecords(const ManifestDURecord& pattern) override;
    boost::shared_ptr<std::vector<ManifestDURecord>> GetAllDURecords() override;
    boost::shared_ptr<std::vector<ManifestIeDuRefRecord>> FindIeDuRefs(
        const ManifestIeDuRefRecord& pattern) override;
    boost::shared_ptr<std::vector<ManifestDUTransaction>> FindTransactions(
        const ManifestDUTransaction& pattern) override;
    boost::shared_ptr<std::vector<ManifestDUTransaction>> GetAllTransactions() override;
    boost::shared_ptr<std::vector<ManifestHistoryDU>> GetAllHistoryDUs() override;
    boost::shared_ptr<std::vector<ManifestDUAction>> GetAllDUActions() override;
    boost::shared_ptr<std::vector<ManifestProperty>> GetAllProperties() override;
    boost::shared_ptr<std::vector<ManifestProperty>> FindProperties(const ManifestProperty& pattern) override;
    boost::shared_ptr<std::vector<ManifestTransactionElement>> GetAllTransactionElements() override;
    bool GetLastTransactionElementRow(ManifestTransactionElement& row) override;
    boost::shared_ptr<std::vector<ManifestDUProperty>> FindDUProperties(
        const ManifestDUProperty& pattern) override;
    boost::shared_ptr<std::vector<ManifestDUProperty>> GetAllDUProperties() override;
    void AddInstance(const ManifestInstanceRecord& row) override;
    void AddInstallEntry(const ManifestEntryRecord& row) override;
    void AddInstallEntryPrime(const ManifestEntryPrimeRecord& row) override;
    void AddIeInstanceRef(const ManifestIeInstanceRefRecord& row) override;
    void AddDURecord(const ManifestDURecord& row) override;
    void AddIeDuRef(const ManifestIeDuRefRecord& row) override;
    void AddDUAction(const ManifestDUAction& row) override;
    void AddProperty(const ManifestProperty& row) override;
    void AddTransactionElement(const ManifestTransactionElement& row) override;
    void AddDUProperty(const ManifestDUProperty& row) override;
    void DeleteInstances(const ManifestInstanceRecord& pattern) override;
    void DeleteInstallEntry(const ManifestEntryRecord& pattern) override;
    void DeleteInstallEntryPrime(const ManifestEntryPrimeRecord& pattern) override;
    void DeleteIeInstanceRef(const ManifestIeInstanceRefRecord& pattern) override;
    void DeleteDURecords(const ManifestDURecord& pattern) override;
    void DeleteIeDuRef(const ManifestIeDuRefRecord& pattern) override;
    void DeleteDUActions(const ManifestDUAction& pattern) override;
    void DeleteTransaction(const ManifestDUTransaction& pattern) override;
    void DeleteDUProperties(const ManifestDUProperty& pattern) override;
    void UpdateInstallEntry(const ManifestEntryRecord& oldRow, const ManifestEntryRecord& newRow) override;
    void UpdateInstallEntryPrime(const ManifestEntryPrimeRecord& oldRow,
                                 const ManifestEntryPrimeRecord& newRow) override;
    void UpdateDURecord(const ManifestDURecord& oldRow, const ManifestDURecord& newRow) override;
    void UpdateTransaction(const ManifestDUTransaction& oldRow, const ManifestDUTransaction& newRow) override;
    void UpdateTransactionElement(const ManifestTransactionElement& oldRow,
                                  const ManifestTransactionElement& newRow) override;
    void UpdateDUProperty(const ManifestDUProperty& oldRow, const ManifestDUProperty& newRow) override;
    void Clear() override;
    std::wstring GetInstalliverseId() override;
    void BeginSavepoint(const std::wstring& name) override;
    void EndSavepoint(const std::wstring& name) override;
    void RollbackSavepoint(const std::wstring& name) override;
    void BeginUnflushedSavepoint(const std::wstring& name) override;
    void FlushCommits() override;
    bool ConvertToLatestSchema() override;

    /// The handle behind an IManifestDB that GetSqliteManifest made. A null manifest, or
    /// one of another implementation, fails an assertion: the library's own queries need
    /// its connection.
    static SqliteManifestDB& Of(const boost::shared_ptr<IManifestDB>& manifest);

    /// The shared connection, for the library's own queries; lock its Mutex() around use.
    ManifestConnection& Connection() const
    {
        return *m_connection;
    }

    /// The rows whose masked columns (bit i for column i) equal those of values, in the
    /// order added. A pattern's mask is Table::PatternMask; a lookup may mask a column
    /// whose value is empty or -1 to match exactly that.
    template <class Row> boost::shared_ptr<std::vector<Row>> Select(const Row& values, unsigned mask);
    /// Inserts the row (its id, if any, assigned by the database) and answers the new
    /// row's id, or -1 for a table without ids. Runs in the caller's savepoint.
    template <class Row> std::int32_t Insert(const Row& row);

  private:
    enum Operation : std::uint32_t
    {
        SelectOperation = 1,
        InsertOperation = 2,
        DeleteOperation = 3,
        UpdateOperation = 4
    };

    template <class Row> static std::uint32_t StatementKey(Operation operation, unsigned mask)
    {
        return static_cast<std::uint32_t>(ManifestTables::TableOf<Row>().number) << 12 | operation << 8 |
               mask;
    }
    template <class Row> boost::shared_ptr<std::vector<Row>> Find(const Row& pattern);
    template <class Row> boost::shared_ptr<std::vector<Row>> GetAll();
    template <class Row> void Add(const Row& row, const char* operation);
    template <class Row> void Delete(const Row& pattern, const char* operation);
    template <class Row> void Update(const Row& oldRow, const Row& newRow, const char* operation);

    boost::shared_ptr<ManifestConnection> m_connection;
};

namespace ManifestTables
{
template <class Row>
void BindColumn(ManifestStatement& statement, int index, const Column<Row>& column, const Row& row)
{
    if (column.IsInteger())
        statement.Bind(index, row.*column.integer);
    else
        statement.Bind(index, row.*column.text);
}

/// Binds the masked columns of row from parameter first on; answers the next parameter.
template <class Row>
int BindMasked(ManifestStatement& statement, const Table<Row>& table, unsigned mask, const Row& row,
               int first)
{
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        if ((mask & (1u << i)) != 0)
            BindColumn(statement, first++, table.columns[i], row);
    return first;
}

// GCC 12 at -O3 instantiates the text branch for rows that hold no text (their columns are
// all integers, so the branch never runs) and then warns that the text would lie outside the
// row. The warning is about code that cannot execute.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
template <class Row> Row ReadRow(const ManifestStatement& statement, const Table<Row>& table)
{
    Row row;
    for (std::size_t i = 0; i < table.columns.size(); ++i)
    {
        const Column<Row>& column = table.columns[i];
        if (column.IsInteger())
            row.*column.integer = statement.Int(static_cast<int>(i));
        else
            row.*column.text = statement.Text(static_cast<int>(i));
    }
    return row;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
} // namespace ManifestTables

template <class Row>
boost::shared_ptr<std::vector<Row>> SqliteManifestDB::Select(const Row& values, unsigned mask)
{
    const ManifestTables::Table<Row>& table = ManifestTables::TableOf<Row>();
    std::lock_guard<std::recursive_mutex> lock(m_connection->Mutex());
    ManifestStatement statement(
        *m_connection, m_connection->Prepare(StatementKey<Row>(SelectOperation, mask),
                                             [&] { return ManifestTables::SelectSql(table, mask); }));
    ManifestTables::BindMasked(statement, table, mask, values, 1);
    auto rows = boost::make_shared<std::vector<Row>>();
    while (statement.Step())
        rows->push_back(ManifestTables::ReadRow(statement, table));
    return rows;
}

template <class Row> std::int32_t SqliteManifestDB::Insert(const Row& row)
{
    const ManifestTables::Table<Row>& table = ManifestTables::TableOf<Row>();
    std::lock_guard<std::recursive_mutex> lock(m_connection->Mutex());
    ManifestStatement statement(*m_connection,
                                m_connection->Prepare(StatementKey<Row>(InsertOperation, 0),
                                                      [&] { return ManifestTables::InsertSql(table); }));
    int parameter = 1;
    for (const ManifestTables::Column<Row>& column : table.columns)
        if (column.kind != ManifestTables::ColumnKind::Id)
            ManifestTables::BindColumn(statement, parameter++, column, row);
    statement.Step();
    return table.HasId() ? static_cast<std::int32_t>(m_connection->LastInsertRowId()) : -1;
}
