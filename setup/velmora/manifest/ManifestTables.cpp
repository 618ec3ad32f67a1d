/*
 * Describes the manifest's twelve row tables and builds SQL text for them. Each TableOf
 * specialization ties a row struct's members to column names and kinds in one static table, built
 * on the first call and shared by later callers. CreateTableSql turns that description into a
 * CREATE TABLE statement, and SelectSql gets the same description for the probes. The schema,
 * probe and name lists go through the tables in the same order, and a new table has to be added to
 * each by hand.
 */
#include "velmora/manifest/detail/ManifestTables.h"

namespace ManifestTables
{
namespace
{
// A column sets exactly one of the two member pointers: the integer one for Id and Integer, the
// text one for Text and DUComponent. The kind therefore tells which pointer may be followed.
template <class Row> Column<Row> IdColumn(std::int32_t Row::*member)
{
    return {"id", ColumnKind::Id, member, nullptr};
}
template <class Row> Column<Row> IntColumn(const char* name, std::int32_t Row::*member)
{
    return {name, ColumnKind::Integer, member, nullptr};
}
template <class Row> Column<Row> TextColumn(const char* name, std::wstring Row::*member)
{
    return {name, ColumnKind::Text, nullptr, member};
}
template <class Row> Column<Row> DUColumn(const char* name, std::wstring Row::*member)
{
    return {name, ColumnKind::DUComponent, nullptr, member};
}

// Keeps the column order of the description, so install_entry_primes gives "CREATE TABLE
// install_entry_primes (entryRowId INTEGER NOT NULL, state INTEGER NOT NULL)". Names go in
// unquoted, so none may be a reserved SQL word.
template <class Row> std::string CreateTableSql(const Table<Row>& table)
{
    std::string columns;
    for (const Column<Row>& column : table.columns)
    {
        columns += columns.empty() ? "" : ", ";
        columns += column.name;
        switch (column.kind)
        {
        // AUTOINCREMENT keeps SQLite from giving a deleted row's id to a new row, so a row id left
        // in another table cannot come to mean a different row. The CHECK spells out id, the one
        // name IdColumn gives.
        case ColumnKind::Id:
            // Ids travel as 32-bit numbers: the row past the last one fails to insert.
            columns += " INTEGER PRIMARY KEY AUTOINCREMENT CHECK (id <= 2147483647)";
            break;
        case ColumnKind::Integer:
            columns += " INTEGER NOT NULL";
            break;
        case ColumnKind::Text:
            columns += " TEXT NOT NULL";
            break;
        // NOCASE folds only A-Z, so "EN-US" equals "en-us" while accented letters still differ by
        // case. An index on the column inherits this collation and can serve such comparisons.
        case ColumnKind::DUComponent:
            columns += " TEXT NOT NULL COLLATE NOCASE";
            break;
        }
    }
    return "CREATE TABLE " + std::string(table.name) + " (" + columns + ")";
}

// The column list also forms the name, with each comma and space turned into an underscore:
// "properties" with "category, isInstall" gives properties_by_category__isInstall, with two
// underscores. The table name in front keeps names apart, since SQLite wants index names unique
// across the whole database.
std::string CreateIndexSql(const char* table, const char* columns)
{
    std::string name = std::string(table) + "_by_" + columns;
    for (char& c : name)
        if (c == ',' || c == ' ')
            c = '_';
    return "CREATE INDEX " + name + " ON " + table + " (" + columns + ")";
}
} // namespace

template <> const Table<ManifestDURecord>& TableOf<ManifestDURecord>()
{
    typedef ManifestDURecord R;
    // The index strings in SchemaStatements repeat these column names, so renaming one means
    // changing both places.
    static const Table<R> table{1,
                                "du_records",
                                {IdColumn(&R::id), DUColumn("coreID", &R::coreID),
                                 DUColumn("version", &R::version), DUColumn("locale", &R::locale),
                                 DUColumn("objectModel", &R::objectModel), DUColumn("revision", &R::revision),
                                 IntColumn("installed", &R::installed)}};
    return table;
}

template <> const Table<ManifestEntryRecord>& TableOf<ManifestEntryRecord>()
{
    typedef ManifestEntryRecord R;
    static const Table<R> table{2,
                                "install_entries",
                                {IdColumn(&R::id), TextColumn("entryId", &R::entryId),
                                 TextColumn("entryType", &R::entryType),
                                 TextColumn("productDUId", &R::productDUId), TextColumn("oem", &R::oem),
                                 TextColumn("displayName", &R::displayName)}};
    return table;
}

// Has no id of its own. The index on entryRowId is not unique, so the schema itself accepts
// several rows for one entry.
template <> const Table<ManifestEntryPrimeRecord>& TableOf<ManifestEntryPrimeRecord>()
{
    typedef ManifestEntryPrimeRecord R;
    static const Table<R> table{
        3, "install_entry_primes", {IntColumn("entryRowId", &R::entryRowId), IntColumn("state", &R::state)}};
    return table;
}

// entryId holds the entry's text id, so this table joins to install_entries by text, while
// ie_instance_refs links by row id.
template <> const Table<ManifestInstanceRecord>& TableOf<ManifestInstanceRecord>()
{
    typedef ManifestInstanceRecord R;
    static const Table<R> table{
        4,
        "instances",
        {IdColumn(&R::id), TextColumn("instanceId", &R::instanceId), TextColumn("entryId", &R::entryId)}};
    return table;
}

// Neither column has a REFERENCES clause, so SQLite does not check that the linked rows exist, nor
// remove links when they are deleted.
template <> const Table<ManifestIeInstanceRefRecord>& TableOf<ManifestIeInstanceRefRecord>()
{
    typedef ManifestIeInstanceRefRecord R;
    static const Table<R> table{
        5,
        "ie_instance_refs",
        {IntColumn("entryRowId", &R::entryRowId), IntColumn("instanceRowId", &R::instanceRowId)}};
    return table;
}

template <> const Table<ManifestIeDuRefRecord>& TableOf<ManifestIeDuRefRecord>()
{
    typedef ManifestIeDuRefRecord R;
    static const Table<R> table{
        6, "ie_du_refs", {IntColumn("entryRowId", &R::entryRowId), IntColumn("duRowId", &R::duRowId)}};
    return table;
}

template <> const Table<ManifestDUTransaction>& TableOf<ManifestDUTransaction>()
{
    typedef ManifestDUTransaction R;
    // COMMIT is a reserved word in SQLite, so the member commit needs a different column name,
    // commitState.
    static const Table<R> table{
        7,
        "transactions",
        {IdColumn(&R::id), IntColumn("time", &R::time), TextColumn("installMode", &R::installMode),
         TextColumn("productId", &R::productId), TextColumn("userName", &R::userName),
         TextColumn("uiLanguage", &R::uiLanguage), IntColumn("commitState", &R::commit)}};
    return table;
}

template <> const Table<ManifestHistoryDU>& TableOf<ManifestHistoryDU>()
{
    typedef ManifestHistoryDU R;
    static const Table<R> table{8,
                                "history_dus",
                                {IdColumn(&R::id), DUColumn("coreID", &R::coreID),
                                 DUColumn("version", &R::version), DUColumn("locale", &R::locale),
                                 DUColumn("objectModel", &R::objectModel), DUColumn("revision", &R::revision),
                                 TextColumn("spare", &R::spare)}};
    return table;
}

template <> const Table<ManifestDUAction>& TableOf<ManifestDUAction>()
{
    typedef ManifestDUAction R;
    static const Table<R> table{9,
                                "du_actions",
                                {IntColumn("transactionId", &R::transactionId),
                                 IntColumn("historyDuId", &R::historyDuId),
                                 TextColumn("action", &R::action)}};
    return table;
}

template <> const Table<ManifestTransactionElement>& TableOf<ManifestTransactionElement>()
{
    typedef ManifestTransactionElement R;
    static const Table<R> table{10,
                                "transaction_elements",
                                {TextColumn("position", &R::position), IntColumn("isInstall", &R::isInstall),
                                 IntColumn("isForward", &R::isForward), IntColumn("done", &R::done),
                                 IntColumn("reserved", &R::reserved)}};
    return table;
}

template <> const Table<ManifestProperty>& TableOf<ManifestProperty>()
{
    typedef ManifestProperty R;
    static const Table<R> table{11,
                                "properties",
                                {TextColumn("name", &R::name), TextColumn("value", &R::value),
                                 TextColumn("category", &R::category),
                                 IntColumn("isInstall", &R::isInstall)}};
    return table;
}

// duId is one joined text of kind Text, so its case counts, although du_records compares the same
// components without case.
template <> const Table<ManifestDUProperty>& TableOf<ManifestDUProperty>()
{
    typedef ManifestDUProperty R;
    static const Table<R> table{
        12,
        "du_properties",
        {TextColumn("duId", &R::duId), TextColumn("name", &R::name), TextColumn("value", &R::value)}};
    return table;
}

// The statements must run in this order on a database without these tables: an index needs its
// table and the insert needs manifest_info. None says IF NOT EXISTS, so a second run fails at the
// first CREATE TABLE. Only the last statement takes a parameter, ?1, the installiverseId value to
// bind.
std::vector<std::string> SchemaStatements()
{
    // An index best serves lookups that fix its leading columns: the one on du_properties suits a
    // search by duId, or by duId and name, but not by name alone. ie_du_refs has two indexes, so
    // it can be searched from either side.
    return {
        CreateTableSql(TableOf<ManifestDURecord>()),
        CreateIndexSql("du_records", "coreID, version, locale, objectModel, revision"),
        CreateTableSql(TableOf<ManifestEntryRecord>()),
        CreateIndexSql("install_entries", "entryId"),
        CreateTableSql(TableOf<ManifestEntryPrimeRecord>()),
        CreateIndexSql("install_entry_primes", "entryRowId"),
        CreateTableSql(TableOf<ManifestInstanceRecord>()),
        CreateIndexSql("instances", "entryId"),
        CreateTableSql(TableOf<ManifestIeInstanceRefRecord>()),
        CreateIndexSql("ie_instance_refs", "entryRowId"),
        CreateTableSql(TableOf<ManifestIeDuRefRecord>()),
        CreateIndexSql("ie_du_refs", "entryRowId"),
        CreateIndexSql("ie_du_refs", "duRowId"),
        CreateTableSql(TableOf<ManifestDUTransaction>()),
        CreateTableSql(TableOf<ManifestHistoryDU>()),
        CreateIndexSql("history_dus", "coreID, version, locale, objectModel, revision"),
        CreateTableSql(TableOf<ManifestDUAction>()),
        CreateIndexSql("du_actions", "transactionId"),
        CreateTableSql(TableOf<ManifestTransactionElement>()),
        CreateIndexSql("transaction_elements", "position"),
        CreateTableSql(TableOf<ManifestProperty>()),
        CreateIndexSql("properties", "category, isInstall"),
        CreateTableSql(TableOf<ManifestDUProperty>()),
        CreateIndexSql("du_properties", "duId, name"),
        "CREATE TABLE manifest_info (name TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)",
        "INSERT INTO manifest_info (name, value) VALUES ('installiverseId', ?1)",
    };
}

// SQLite refuses to prepare a select that names a missing table or column, so preparing these
// shows whether a database has what they name.
std::vector<std::string> ProbeStatements()
{
    return {
        SelectSql(TableOf<ManifestDURecord>(), 0),
        SelectSql(TableOf<ManifestEntryRecord>(), 0),
        SelectSql(TableOf<ManifestEntryPrimeRecord>(), 0),
        SelectSql(TableOf<ManifestInstanceRecord>(), 0),
        SelectSql(TableOf<ManifestIeInstanceRefRecord>(), 0),
        SelectSql(TableOf<ManifestIeDuRefRecord>(), 0),
        SelectSql(TableOf<ManifestDUTransaction>(), 0),
        SelectSql(TableOf<ManifestHistoryDU>(), 0),
        SelectSql(TableOf<ManifestDUAction>(), 0),
        SelectSql(TableOf<ManifestTransactionElement>(), 0),
        SelectSql(TableOf<ManifestProperty>(), 0),
        SelectSql(TableOf<ManifestDUProperty>(), 0),
        "SELECT value FROM manifest_info WHERE name = 'installiverseId'",
    };
}

// Leaves out manifest_info, which has no row struct, so a caller working through this list does
// not reach the installiverseId.
std::vector<std::string> RowTableNames()
{
    return {TableOf<ManifestDURecord>().name,
            TableOf<ManifestEntryRecord>().name,
            TableOf<ManifestEntryPrimeRecord>().name,
            TableOf<ManifestInstanceRecord>().name,
            TableOf<ManifestIeInstanceRefRecord>().name,
            TableOf<ManifestIeDuRefRecord>().name,
            TableOf<ManifestDUTransaction>().name,
            TableOf<ManifestHistoryDU>().name,
            TableOf<ManifestDUAction>().name,
            TableOf<ManifestTransactionElement>().name,
            TableOf<ManifestProperty>().name,
            TableOf<ManifestDUProperty>().name};
}
} // namespace ManifestTables
