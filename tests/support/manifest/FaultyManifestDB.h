// A manifest that passes every call on to a real one and fails a chosen write, to prove
// that an operation failing at any write leaves the manifest as it was.
#pragma once

#include "velmora/manifest/IManifestDB.h"

#include <boost/shared_ptr.hpp>

namespace testsupport
{
/// Counts the writes (every Add, Delete and Update, and Clear) from 1 since it was made;
/// the write chosen with FailWrite throws ManifestAccessException instead and never
/// reaches the manifest. Reads and savepoints always pass. Header and source need the
/// manifest library, which a suite that uses it links.
///
///     const auto faulty = boost::make_shared<testsupport::FaultyManifestDB>(manifest);
///     faulty->FailWrite(3);
///     EXPECT_THROW(UpdateManifest(delta, faulty, current, target), ManifestAccessException);
class FaultyManifestDB final : public IManifestDB
{
  public:
    explicit FaultyManifestDB(const boost::shared_ptr<IManifestDB>& next);

    /// Makes the n-th write fail; 0 fails none.
    void FailWrite(int n)
    {
        m_failAt = n;
    }
    /// The writes so far, the failed one included.
    int Writes() const
    {
        return m_writes;
    }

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

  private:
    /// Counts a write; throws when it is the one to fail.
    void Write(const wchar_t* operation);

    boost::shared_ptr<IManifestDB> m_next;
    int m_writes = 0;
    int m_failAt = 0;
};
} // namespace testsupport
