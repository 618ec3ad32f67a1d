/*
 * Forwards calls to a wrapped manifest and can make one chosen write throw. The Add, Delete and
 * Update methods and Clear call Write first, which counts the call and throws if it is the chosen
 * one, so a failed write never touches the wrapped manifest. Reads, savepoints, Close,
 * FlushCommits and ConvertToLatestSchema go straight through, so the code under test can still
 * roll back after the failure. The count runs over all kinds of write together.
 */
#include "support/manifest/FaultyManifestDB.h"

#include "velmora/manifest/ManifestAccessException.h"

#include <string>

namespace testsupport
{
// Shares ownership of the wrapped manifest, which must not be null because every forwarded call
// dereferences it. Writes made directly on that manifest bypass the count.
FaultyManifestDB::FaultyManifestDB(const boost::shared_ptr<IManifestDB>& next) : m_next(next)
{
}

// A method that changes rows must call this before it forwards; called afterwards, the write would
// already have happened when the exception leaves. The operation name serves only the exception's
// text.
void FaultyManifestDB::Write(const wchar_t* operation)
{
    // Incrementing first numbers the first write 1, so an m_failAt of 0 matches none. After
    // FailWrite(3) on a new object, writes 1 and 2 pass, the third throws and the fourth passes
    // again. FailWrite does not reset the count: set to 3 after five writes, it no longer matches.
    if (++m_writes == m_failAt)
        throw ManifestAccessException(std::wstring(operation) + L" (failed by the test)",
                                      L"injected failure");
}

void FaultyManifestDB::Close()
{
    // Closes the wrapped manifest itself, which other holders of the pointer may share.
    m_next->Close();
}

// Reads are not counted, so an extra query in the code under test does not shift which write a
// given number hits. The wrapped manifest's result is returned as it is, here and in the reads
// below.
boost::shared_ptr<std::vector<ManifestEntryRecord>> FaultyManifestDB::FindInstallEntries(
    const ManifestEntryRecord& pattern)
{
    return m_next->FindInstallEntries(pattern);
}

boost::shared_ptr<std::vector<ManifestEntryRecord>> FaultyManifestDB::GetAllInstallEntries()
{
    return m_next->GetAllInstallEntries();
}

boost::shared_ptr<std::vector<ManifestEntryPrimeRecord>> FaultyManifestDB::FindInstallEntryPrimes(
    const ManifestEntryPrimeRecord& pattern)
{
    return m_next->FindInstallEntryPrimes(pattern);
}

boost::shared_ptr<std::vector<ManifestInstanceRecord>> FaultyManifestDB::FindInstances(
    const ManifestInstanceRecord& pattern)
{
    return m_next->FindInstances(pattern);
}

boost::shared_ptr<std::vector<ManifestDURecord>> FaultyManifestDB::FindDURecords(
    const ManifestDURecord& pattern)
{
    return m_next->FindDURecords(pattern);
}

boost::shared_ptr<std::vector<ManifestDURecord>> FaultyManifestDB::GetAllDURecords()
{
    return m_next->GetAllDURecords();
}

boost::shared_ptr<std::vector<ManifestIeDuRefRecord>> FaultyManifestDB::FindIeDuRefs(
    const ManifestIeDuRefRecord& pattern)
{
    return m_next->FindIeDuRefs(pattern);
}

boost::shared_ptr<std::vector<ManifestDUTransaction>> FaultyManifestDB::FindTransactions(
    const ManifestDUTransaction& pattern)
{
    return m_next->FindTransactions(pattern);
}

boost::shared_ptr<std::vector<ManifestDUTransaction>> FaultyManifestDB::GetAllTransactions()
{
    return m_next->GetAllTransactions();
}

boost::shared_ptr<std::vector<ManifestHistoryDU>> FaultyManifestDB::GetAllHistoryDUs()
{
    return m_next->GetAllHistoryDUs();
}

boost::shared_ptr<std::vector<ManifestDUAction>> FaultyManifestDB::GetAllDUActions()
{
    return m_next->GetAllDUActions();
}

boost::shared_ptr<std::vector<ManifestProperty>> FaultyManifestDB::GetAllProperties()
{
    return m_next->GetAllProperties();
}

boost::shared_ptr<std::vector<ManifestProperty>> FaultyManifestDB::FindProperties(
    const ManifestProperty& pattern)
{
    return m_next->FindProperties(pattern);
}

boost::shared_ptr<std::vector<ManifestTransactionElement>> FaultyManifestDB::GetAllTransactionElements()
{
    return m_next->GetAllTransactionElements();
}

bool FaultyManifestDB::GetLastTransactionElementRow(ManifestTransactionElement& row)
{
    // The caller's row is handed to the wrapped manifest to fill, and its answer comes back
    // unchanged.
    return m_next->GetLastTransactionElementRow(row);
}

boost::shared_ptr<std::vector<ManifestDUProperty>> FaultyManifestDB::FindDUProperties(
    const ManifestDUProperty& pattern)
{
    return m_next->FindDUProperties(pattern);
}

boost::shared_ptr<std::vector<ManifestDUProperty>> FaultyManifestDB::GetAllDUProperties()
{
    return m_next->GetAllDUProperties();
}

void FaultyManifestDB::AddInstance(const ManifestInstanceRecord& row)
{
    // If this write is chosen, the exception carries "AddInstance (failed by the test)", which
    // tells a test which operation was hit.
    Write(L"AddInstance");
    m_next->AddInstance(row);
}

void FaultyManifestDB::AddInstallEntry(const ManifestEntryRecord& row)
{
    Write(L"AddInstallEntry");
    m_next->AddInstallEntry(row);
}

void FaultyManifestDB::AddInstallEntryPrime(const ManifestEntryPrimeRecord& row)
{
    Write(L"AddInstallEntryPrime");
    m_next->AddInstallEntryPrime(row);
}

void FaultyManifestDB::AddIeInstanceRef(const ManifestIeInstanceRefRecord& row)
{
    Write(L"AddIeInstanceRef");
    m_next->AddIeInstanceRef(row);
}

void FaultyManifestDB::AddDURecord(const ManifestDURecord& row)
{
    // Different kinds of row share one count: an AddInstallEntry followed by an AddDURecord are
    // writes 1 and 2.
    Write(L"AddDURecord");
    m_next->AddDURecord(row);
}

void FaultyManifestDB::AddIeDuRef(const ManifestIeDuRefRecord& row)
{
    Write(L"AddIeDuRef");
    m_next->AddIeDuRef(row);
}

void FaultyManifestDB::AddDUAction(const ManifestDUAction& row)
{
    Write(L"AddDUAction");
    m_next->AddDUAction(row);
}

void FaultyManifestDB::AddProperty(const ManifestProperty& row)
{
    Write(L"AddProperty");
    m_next->AddProperty(row);
}

void FaultyManifestDB::AddTransactionElement(const ManifestTransactionElement& row)
{
    Write(L"AddTransactionElement");
    m_next->AddTransactionElement(row);
}

void FaultyManifestDB::AddDUProperty(const ManifestDUProperty& row)
{
    Write(L"AddDUProperty");
    m_next->AddDUProperty(row);
}

void FaultyManifestDB::DeleteInstances(const ManifestInstanceRecord& pattern)
{
    // A delete counts once, however many rows its pattern matches, and counts even if it matches
    // none.
    Write(L"DeleteInstances");
    m_next->DeleteInstances(pattern);
}

void FaultyManifestDB::DeleteInstallEntry(const ManifestEntryRecord& pattern)
{
    Write(L"DeleteInstallEntry");
    m_next->DeleteInstallEntry(pattern);
}

void FaultyManifestDB::DeleteInstallEntryPrime(const ManifestEntryPrimeRecord& pattern)
{
    Write(L"DeleteInstallEntryPrime");
    m_next->DeleteInstallEntryPrime(pattern);
}

void FaultyManifestDB::DeleteIeInstanceRef(const ManifestIeInstanceRefRecord& pattern)
{
    Write(L"DeleteIeInstanceRef");
    m_next->DeleteIeInstanceRef(pattern);
}

void FaultyManifestDB::DeleteDURecords(const ManifestDURecord& pattern)
{
    Write(L"DeleteDURecords");
    m_next->DeleteDURecords(pattern);
}

void FaultyManifestDB::DeleteIeDuRef(const ManifestIeDuRefRecord& pattern)
{
    Write(L"DeleteIeDuRef");
    m_next->DeleteIeDuRef(pattern);
}

void FaultyManifestDB::DeleteDUActions(const ManifestDUAction& pattern)
{
    Write(L"DeleteDUActions");
    m_next->DeleteDUActions(pattern);
}

void FaultyManifestDB::DeleteTransaction(const ManifestDUTransaction& pattern)
{
    // Throws before the pattern reaches the wrapped manifest, so a chosen delete removes no rows
    // at all.
    Write(L"DeleteTransaction");
    m_next->DeleteTransaction(pattern);
}

void FaultyManifestDB::DeleteDUProperties(const ManifestDUProperty& pattern)
{
    Write(L"DeleteDUProperties");
    m_next->DeleteDUProperties(pattern);
}

void FaultyManifestDB::UpdateInstallEntry(const ManifestEntryRecord& oldRow,
                                          const ManifestEntryRecord& newRow)
{
    // An update is one write, not a delete and an add, so it moves the count by one.
    Write(L"UpdateInstallEntry");
    m_next->UpdateInstallEntry(oldRow, newRow);
}

void FaultyManifestDB::UpdateInstallEntryPrime(const ManifestEntryPrimeRecord& oldRow,
                                               const ManifestEntryPrimeRecord& newRow)
{
    Write(L"UpdateInstallEntryPrime");
    m_next->UpdateInstallEntryPrime(oldRow, newRow);
}

void FaultyManifestDB::UpdateDURecord(const ManifestDURecord& oldRow, const ManifestDURecord& newRow)
{
    Write(L"UpdateDURecord");
    m_next->UpdateDURecord(oldRow, newRow);
}

void FaultyManifestDB::UpdateTransaction(const ManifestDUTransaction& oldRow,
                                         const ManifestDUTransaction& newRow)
{
    // Both rows are passed on together after the check, so a chosen update leaves the old row in
    // place.
    Write(L"UpdateTransaction");
    m_next->UpdateTransaction(oldRow, newRow);
}

void FaultyManifestDB::UpdateTransactionElement(const ManifestTransactionElement& oldRow,
                                                const ManifestTransactionElement& newRow)
{
    Write(L"UpdateTransactionElement");
    m_next->UpdateTransactionElement(oldRow, newRow);
}

void FaultyManifestDB::UpdateDUProperty(const ManifestDUProperty& oldRow, const ManifestDUProperty& newRow)
{
    Write(L"UpdateDUProperty");
    m_next->UpdateDUProperty(oldRow, newRow);
}

void FaultyManifestDB::Clear()
{
    // Emptying the manifest is a single write to the count, so it can fail only as a whole.
    Write(L"Clear");
    m_next->Clear();
}

std::wstring FaultyManifestDB::GetInstalliverseId()
{
    return m_next->GetInstalliverseId();
}

// Savepoints do not move the count: in BeginSavepoint, AddDURecord, AddIeDuRef, EndSavepoint, the
// AddIeDuRef is write 2.
void FaultyManifestDB::BeginSavepoint(const std::wstring& name)
{
    m_next->BeginSavepoint(name);
}

void FaultyManifestDB::EndSavepoint(const std::wstring& name)
{
    // Ending a savepoint cannot be chosen to fail; FailWrite reaches only the row writes and
    // Clear.
    m_next->EndSavepoint(name);
}

// Has to pass after an injected failure, since this is how a caller undoes the writes that came
// before it. If it were counted, the undo itself could throw.
void FaultyManifestDB::RollbackSavepoint(const std::wstring& name)
{
    m_next->RollbackSavepoint(name);
}

// Forwarded under its own name, not through BeginSavepoint, so the wrapped manifest still sees
// which kind of savepoint was asked for.
void FaultyManifestDB::BeginUnflushedSavepoint(const std::wstring& name)
{
    m_next->BeginUnflushedSavepoint(name);
}

void FaultyManifestDB::FlushCommits()
{
    m_next->FlushCommits();
}

bool FaultyManifestDB::ConvertToLatestSchema()
{
    // Not counted as a write, whatever the wrapped manifest does to convert; its answer is
    // returned unchanged.
    return m_next->ConvertToLatestSchema();
}
} // namespace testsupport
