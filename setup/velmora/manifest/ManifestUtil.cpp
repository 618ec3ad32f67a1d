/*
 * Adds a manifest row and gives the caller the row as stored, new id included. Both functions find
 * the SQLite database behind the handle, hold its connection's mutex and do their work in one
 * savepoint; the result leaves the savepoint through a local variable. The history variant
 * searches first and inserts only when nothing matches.
 */
#include "velmora/manifest/ManifestUtil.h"

#include "setuplib/Assert.h"
#include "velmora/manifest/detail/SqliteManifestDB.h"

namespace
{
/// Inserts the row and reads it back by its new id, inside the caller's savepoint.
template <class Row> Row InsertAndRead(SqliteManifestDB& database, const Row& row)
{
    Row key;
    key.id = database.Insert(row);
    // Mask bit i stands for column i, so 1u compares the id alone and the unset fields of key play
    // no part.
    const auto stored = database.Select(key, 1u); // column 0 is the id
    VELMORA_ASSERT_MSG(stored->size() == 1, L"A row just added cannot be read back by its id.");
    return stored->front();
}

// Sets one bit for each column of kind DUComponent: components in columns 1 to 5 would give
// 2+4+8+16+32 = 62.
template <class Row> unsigned DUComponentMask()
{
    const ManifestTables::Table<Row>& table = ManifestTables::TableOf<Row>();
    unsigned mask = 0;
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        if (table.columns[i].kind == ManifestTables::ColumnKind::DUComponent)
            mask |= 1u << i;
    return mask;
}
} // namespace

namespace ManifestUtil
{
ManifestDUTransaction AddAndRetrieve(const boost::shared_ptr<IManifestDB>& manifest,
                                     const ManifestDUTransaction& transaction)
{
    SqliteManifestDB& database = SqliteManifestDB::Of(manifest);
    std::lock_guard<std::recursive_mutex> lock(database.Connection().Mutex());
    ManifestDUTransaction stored;
    database.Connection().InSavepoint("AddAndRetrieve",
                                      [&] { stored = InsertAndRead(database, transaction); });
    return stored;
}

ManifestHistoryDU AddOrReplaceAndRetrieve(const boost::shared_ptr<IManifestDB>& manifest,
                                          const ManifestHistoryDU& historyDU)
{
    SqliteManifestDB& database = SqliteManifestDB::Of(manifest);
    std::lock_guard<std::recursive_mutex> lock(database.Connection().Mutex());
    ManifestHistoryDU stored;
    database.Connection().InSavepoint("AddOrReplaceAndRetrieve", [&] {
        // Selecting under the same lock as the insert keeps other users of this connection from
        // adding the same DU in between.
        const auto existing = database.Select(historyDU, DUComponentMask<ManifestHistoryDU>());
        stored = existing->empty() ? InsertAndRead(database, historyDU) : existing->front();
    });
    return stored;
}
} // namespace ManifestUtil
