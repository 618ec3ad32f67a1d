// One open install manifest: its rows, named savepoints, installiverse id and schema.
#pragma once

#include "velmora/manifest/ManifestRows.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

/// A manifest database as SqliteManifest::GetSqliteManifest opens it.
///
/// Patterns follow ManifestRows.h. Lists come in the order the rows were added; an
/// update keeps a row's place and its id. Ids are never reused, not even after Clear.
///
/// Every operation that writes runs in a savepoint of its own, named after it
/// ("AddDURecord"): when it fails, nothing it wrote is left and ManifestAccessException
/// is thrown (see there for what its texts hold). Savepoints nest, so a caller may group
/// operations under one of its own; the outermost one commits when it ends.
///
/// Every operation may throw ManifestAccessException, also when a manifest that Close
/// closed cannot be opened again. Handles opened on one file share one connection, so
/// their savepoints nest with each other and Close closes it for all of them.
///
/// Held by shared pointers; the interface has a virtual destructor.
class IManifestDB
{
  public:
    virtual ~IManifestDB() = default;

    /// Checkpoints the write-ahead log into the database file and closes the connection,
    /// so the file alone holds every committed row (it may then be copied or deleted by
    /// name). Savepoints still open are rolled back, with an Error line. A later
    /// operation opens the file again, never creating it. Closing a closed manifest does
    /// nothing. Never throws: a failed checkpoint or close is logged.
    virtual void Close() = 0;

    virtual boost::shared_ptr<std::vector<ManifestEntryRecord>> FindInstallEntries(
        const ManifestEntryRecord& pattern) = 0;
    virtual boost::shared_ptr<std::vector<ManifestEntryRecord>> GetAllInstallEntries() = 0;
    virtual boost::shared_ptr<std::vector<ManifestEntryPrimeRecord>> FindInstallEntryPrimes(
        const ManifestEntryPrimeRecord& pattern) = 0;
    virtual boost::shared_ptr<std::vector<ManifestInstanceRecord>> FindInstances(
        const ManifestInstanceRecord& pattern) = 0;
    virtual boost::shared_ptr<std::vector<ManifestDURecord>> FindDURecords(
        const ManifestDURecord& pattern) = 0;
    virtual boost::shared_ptr<std::vector<ManifestDURecord>> GetAllDURecords() = 0;
    virtual boost::shared_ptr<std::vector<ManifestIeDuRefRecord>> FindIeDuRefs(
        const ManifestIeDuRefRecord& pattern) = 0;
    virtual boost::shared_ptr<std::vector<ManifestDUTransaction>> FindTransactions(
        const ManifestDUTransaction& pattern) = 0;
    virtual boost::shared_ptr<std::vector<ManifestDUTransaction>> GetAllTransactions() = 0;
    virtual boost::shared_ptr<std::vector<ManifestHistoryDU>> GetAllHistoryDUs() = 0;
    virtual boost::shared_ptr<std::vector<ManifestDUAction>> GetAllDUActions() = 0;
    virtual boost::shared_ptr<std::vector<ManifestProperty>> GetAllProperties() = 0;
    /// The property rows matching the pattern; a pattern of category and phase is
    /// answered from an index, so one snapshot is read without reading the others.
    virtual boost::shared_ptr<std::vector<ManifestProperty>> FindProperties(
        const ManifestProperty& pattern) = 0;
    virtual boost::shared_ptr<std::vector<ManifestTransactionElement>> GetAllTransactionElements() = 0;
    /// The transaction element added last, read alone; false (row unchanged) when there
    /// is none.
    virtual bool GetLastTransactionElementRow(ManifestTransactionElement& row) = 0;
    virtual boost::shared_ptr<std::vector<ManifestDUProperty>> FindDUProperties(
        const ManifestDUProperty& pattern) = 0;
    virtual boost::shared_ptr<std::vector<ManifestDUProperty>> GetAllDUProperties() = 0;

    // Adds store the row as given; the id of a row that has one is assigned anew
    // (the row's own id is ignored).
    virtual void AddInstance(const ManifestInstanceRecord& row) = 0;
    virtual void AddInstallEntry(const ManifestEntryRecord& row) = 0;
    virtual void AddInstallEntryPrime(const ManifestEntryPrimeRecord& row) = 0;
    virtual void AddIeInstanceRef(const ManifestIeInstanceRefRecord& row) = 0;
    virtual void AddDURecord(const ManifestDURecord& row) = 0;
    virtual void AddIeDuRef(const ManifestIeDuRefRecord& row) = 0;
    virtual void AddDUAction(const ManifestDUAction& row) = 0;
    virtual void AddProperty(const ManifestProperty& row) = 0;
    virtual void AddTransactionElement(const ManifestTransactionElement& row) = 0;
    virtual void AddDUProperty(const ManifestDUProperty& row) = 0;

    // Deletes remove every row matching the pattern.
    virtual void DeleteInstances(const ManifestInstanceRecord& pattern) = 0;
    virtual void DeleteInstallEntry(const ManifestEntryRecord& pattern) = 0;
    virtual void DeleteInstallEntryPrime(const ManifestEntryPrimeRecord& pattern) = 0;
    virtual void DeleteIeInstanceRef(const ManifestIeInstanceRefRecord& pattern) = 0;
    virtual void DeleteDURecords(const ManifestDURecord& pattern) = 0;
    virtual void DeleteIeDuRef(const ManifestIeDuRefRecord& pattern) = 0;
    virtual void DeleteDUActions(const ManifestDUAction& pattern) = 0;
    virtual void DeleteTransaction(const ManifestDUTransaction& pattern) = 0;
    virtual void DeleteDUProperties(const ManifestDUProperty& pattern) = 0;

    // Updates give every row matching the old row (a pattern) the fields of the new
    // row, all of them as written (-1 and "" included), except the id, which stays.
    virtual void UpdateInstallEntry(const ManifestEntryRecord& oldRow, const ManifestEntryRecord& newRow) = 0;
    virtual void UpdateInstallEntryPrime(const ManifestEntryPrimeRecord& oldRow,
                                         const ManifestEntryPrimeRecord& newRow) = 0;
    virtual void UpdateDURecord(const ManifestDURecord& oldRow, const ManifestDURecord& newRow) = 0;
    virtual void UpdateTransaction(const ManifestDUTransaction& oldRow,
                                   const ManifestDUTransaction& newRow) = 0;
    virtual void UpdateTransactionElement(const ManifestTransactionElement& oldRow,
                                          const ManifestTransactionElement& newRow) = 0;
    virtual void UpdateDUProperty(const ManifestDUProperty& oldRow, const ManifestDUProperty& newRow) = 0;

    /// Removes every row of every table. The installiverse id and the schema version
    /// stay, and ids go on from where they were.
    virtual void Clear() = 0;

    /// The id the manifest was created with.
    virtual std::wstring GetInstalliverseId() = 0;

    /// Opens a savepoint of that name (any text; it is quoted, never spliced). Names
    /// nest and may repeat.
    virtual void BeginSavepoint(const std::wstring& name) = 0;
    /// Ends the most recent open savepoint of that name (names compare ignoring the case
    /// of A-Z) with every savepoint opened after it, keeping their changes; ending the
    /// outermost one commits. Throws when no such savepoint is open.
    virtual void EndSavepoint(const std::wstring& name) = 0;
    /// As EndSavepoint, but first undoes every change made since that savepoint began.
    virtual void RollbackSavepoint(const std::wstring& name) = 0;
    /// As BeginSavepoint, but when no savepoint is open the commit that ends this one is
    /// written without a flush of its own: a killed process keeps it, a power loss may
    /// lose it (and nothing committed before the last flushed commit) until the next
    /// flushed commit of this manifest, or FlushCommits, makes it durable.
    virtual void BeginUnflushedSavepoint(const std::wstring& name) = 0;
    /// Makes every commit so far durable: one flush of the manifest's log when a commit
    /// went to it unflushed since it was last flushed, nothing otherwise.
    virtual void FlushCommits() = 0;

    /// Brings an older schema up to this library's version: true when the manifest now
    /// has it; false, with an Error line, for a manifest of a newer schema.
    virtual bool ConvertToLatestSchema() = 0;
};
