// Private to the manifest library: one descriptor per row type, from which every
// generic operation (find, add, delete, update, list) and the schema are made.
#pragma once

#include "velmora/manifest/ManifestRows.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ManifestTables
{
/// The schema version this library writes, kept in PRAGMA user_version.
const int SchemaVersion = 1;

enum class ColumnKind
{
    /// The row's id: INTEGER PRIMARY KEY AUTOINCREMENT, assigned by the database.
    Id,
    Integer,
    /// Compared exactly.
    Text,
    /// A DU component: text compared ignoring the case of A-Z (COLLATE NOCASE).
    DUComponent
};

template <class Row> struct Column
{
    const char* name;
    ColumnKind kind;
    std::int32_t Row::*integer; ///< for Id and Integer
    std::wstring Row::*text;    ///< for Text and DUComponent

    bool IsInteger() const
    {
        return kind == ColumnKind::Id || kind == ColumnKind::Integer;
    }
    /// -1 and the empty text match anything.
    bool IsWildcardIn(const Row& row) const
    {
        return IsInteger() ? row.*integer == -1 : (row.*text).empty();
    }
};

/// A table: its name, its columns in row order (the id first for rows that have one)
/// and a small number unique among the tables, which keys prepared statements.
template <class Row> struct Table
{
    int number;
    const char* name;
    std::vector<Column<Row>> columns;

    bool HasId() const
    {
        return columns.front().kind == ColumnKind::Id;
    }
    /// One bit per column (bit i for column i) set where the pattern is not a wildcard.
    unsigned PatternMask(const Row& pattern) const
    {
        unsigned mask = 0;
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (!columns[i].IsWildcardIn(pattern))
                mask |= 1u << i;
        return mask;
    }
};

/// The descriptor of a row type; defined for each of the twelve row types.
template <class Row> const Table<Row>& TableOf();
template <> const Table<ManifestDURecord>& TableOf<ManifestDURecord>();
template <> const Table<ManifestEntryRecord>& TableOf<ManifestEntryRecord>();
template <> const Table<ManifestEntryPrimeRecord>& TableOf<ManifestEntryPrimeRecord>();
template <> const Table<ManifestInstanceRecord>& TableOf<ManifestInstanceRecord>();
template <> const Table<ManifestIeInstanceRefRecord>& TableOf<ManifestIeInstanceRefRecord>();
template <> const Table<ManifestIeDuRefRecord>& TableOf<ManifestIeDuRefRecord>();
template <> const Table<ManifestDUTransaction>& TableOf<ManifestDUTransaction>();
template <> const Table<ManifestHistoryDU>& TableOf<ManifestHistoryDU>();
template <> const Table<ManifestDUAction>& TableOf<ManifestDUAction>();
template <> const Table<ManifestTransactionElement>& TableOf<ManifestTransactionElement>();
template <> const Table<ManifestProperty>& TableOf<ManifestProperty>();
template <> const Table<ManifestDUProperty>& TableOf<ManifestDUProperty>();

/// The statements that create the schema (tables, indexes, the installiverse id table),
/// in order. The installiverse id is the one parameter (?1) of the last statement.
std::vector<std::string> SchemaStatements();

/// Statements that prepare only on a manifest of this schema: a read of every column of
/// each row table, and last the read of the installiverse id (one row on a manifest).
std::vector<std::string> ProbeStatements();

/// The names of the twelve row tables, for Clear.
std::vector<std::string> RowTableNames();

// SQL of the generic operations. Only names from the descriptors go into the text;
// every value is a "?N" parameter. Rows are listed in rowid order, which is the order
// they were added (an id table's rowid is its id, which only grows).

/// SELECT every column WHERE the masked columns equal ?1.. in column order.
template <class Row> std::string SelectSql(const Table<Row>& table, unsigned mask);
/// INSERT every column but the id, as ?1..
template <class Row> std::string InsertSql(const Table<Row>& table);
/// DELETE WHERE the masked columns equal ?1..
template <class Row> std::string DeleteSql(const Table<Row>& table, unsigned mask);
/// UPDATE every column but the id to ?1.., WHERE the masked columns equal the
/// parameters that follow.
template <class Row> std::string UpdateSql(const Table<Row>& table, unsigned mask);

namespace detail
{
/// " WHERE a = ?n AND b = ?n+1" for the masked columns; "" for an empty mask.
template <class Row> std::string WhereClause(const Table<Row>& table, unsigned mask, int firstParameter)
{
    std::string clause;
    int parameter = firstParameter;
    for (std::size_t i = 0; i < table.columns.size(); ++i)
    {
        if ((mask & (1u << i)) == 0)
            continue;
        clause += clause.empty() ? " WHERE " : " AND ";
        clause += std::string(table.columns[i].name) + " = ?" + std::to_string(parameter++);
    }
    return clause;
}

template <class Row> std::string ColumnList(const Table<Row>& table, bool withId)
{
    std::string list;
    for (const Column<Row>& column : table.columns)
    {
        if (column.kind == ColumnKind::Id && !withId)
            continue;
        list += (list.empty() ? "" : ", ") + std::string(column.name);
    }
    return list;
}

template <class Row> int ValueColumnCount(const Table<Row>& table)
{
    return static_cast<int>(table.columns.size()) - (table.HasId() ? 1 : 0);
}
} // namespace detail

template <class Row> std::string SelectSql(const Table<Row>& table, unsigned mask)
{
    return "SELECT " + detail::ColumnList(table, true) + " FROM " + table.name +
           detail::WhereClause(table, mask, 1) + " ORDER BY rowid";
}

template <class Row> std::string InsertSql(const Table<Row>& table)
{
    std::string values;
    for (int i = 1; i <= detail::ValueColumnCount(table); ++i)
        values += (i == 1 ? "?" : ", ?") + std::to_string(i);
    return "INSERT INTO " + std::string(table.name) + " (" + detail::ColumnList(table, false) + ") VALUES (" +
           values + ")";
}

template <class Row> std::string DeleteSql(const Table<Row>& table, unsigned mask)
{
    return "DELETE FROM " + std::string(table.name) + detail::WhereClause(table, mask, 1);
}

template <class Row> std::string UpdateSql(const Table<Row>& table, unsigned mask)
{
    std::string assignments;
    int parameter = 1;
    for (const Column<Row>& column : table.columns)
    {
        if (column.kind == ColumnKind::Id)
            continue;
        assignments +=
            (parameter == 1 ? "" : ", ") + std::string(column.name) + " = ?" + std::to_string(parameter);
        ++parameter;
    }
    return "UPDATE " + std::string(table.name) + " SET " + assignments +
           detail::WhereClause(table, mask, parameter);
}
} // namespace ManifestTables
