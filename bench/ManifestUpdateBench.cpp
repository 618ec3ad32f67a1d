// Caching a target install state in the working manifest must grow linearly with the
// state. A generated target of N DU revisions (5 install entries of N/5 DUs and 5
// instances each) is written by InstallManifest::CacheTargetInstallState into the emptied
// working manifest of an install root whose current manifest is empty; in the same
// iteration the baseline inserts as many rows as the update leaves (entries, their state
// rows, instances, DU rows and both kinds of links) into one SQLite table in one
// transaction, with the manifest's journal settings (write-ahead log, synchronous FULL).
//
// "ratio" is the update's time over the baseline's, for N = 500 and N = 2,000. Target:
// the ratio at 2,000 is at most 1.3 times the ratio at 500.
#include "SmokeRun.h"
#include "bench/support/InstallManifests.h"
#include "bench/support/RawDatabase.h"
#include "bench/support/Timing.h"
#include "bench/support/Workspace.h"
#include "model/DUMapIndex.h"
#include "model/IProcessedInstallState.h"
#include "model/InstallModelManager.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <map>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
constexpr int Entries = 5;
constexpr int InstancesPerEntry = 5;

/// Install entries with their DUs and instances, answering as a processed state does.
class GeneratedState final : public IProcessedInstallState
{
  public:
    explicit GeneratedState(int dus) : m_index(boost::make_shared<InstallModel::DUMapIndex>())
    {
        for (int e = 0; e < Entries; ++e)
        {
            const std::wstring id = L"bench.product" + std::to_wstring(e) + L"-4.0-core-nu";
            m_entries.emplace_back(id, L"Product " + std::to_wstring(e), L"", ResolvedID(id),
                                   InstallEntryType::Product);
            for (int i = 0; i < InstancesPerEntry; ++i)
                m_instances[id].push_back(L"Feature." + std::to_wstring(i));
        }
        for (int du = 0; du < dus; ++du)
        {
            const RevisionedID revision(L"bench.du" + std::to_wstring(du) + L"-4.0-core-nu,1.0." +
                                        std::to_wstring(du % 7));
            m_dus[m_entries[du % Entries].GetId()].push_back(revision);
            m_revisions.insert(revision);
        }
    }

    /// The rows the state leaves in a manifest.
    int Rows() const
    {
        return 2 * Entries + 2 * Entries * InstancesPerEntry + 2 * static_cast<int>(m_revisions.size());
    }

    boost::shared_ptr<std::vector<InstallEntry>> GetEnabledInstallEntries() const override
    {
        return boost::make_shared<std::vector<InstallEntry>>(m_entries);
    }
    boost::shared_ptr<std::vector<InstallEntry>> GetDisabledInstallEntries() const override
    {
        return boost::make_shared<std::vector<InstallEntry>>();
    }
    boost::shared_ptr<std::vector<std::wstring>> GetInstances(const std::wstring& id) const override
    {
        const auto found = m_instances.find(id);
        return boost::make_shared<std::vector<std::wstring>>(
            found == m_instances.end() ? std::vector<std::wstring>() : found->second);
    }
    boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> GetInstallEntryDUHaveInfos(
        const ResolvedID&) const override
    {
        return boost::make_shared<const std::vector<InstallEntryDUHaveInfo>>();
    }
    boost::shared_ptr<std::vector<RevisionedID>> GetDUsForInstallEntry(const std::wstring& id) const override
    {
        const auto found = m_dus.find(id);
        return boost::make_shared<std::vector<RevisionedID>>(
            found == m_dus.end() ? std::vector<RevisionedID>() : found->second);
    }
    std::wstring GetDUFolder(const RevisionedID&) const override
    {
        return std::wstring();
    }
    boost::shared_ptr<std::set<RevisionedID>> GetRevisionedDUIds() const override
    {
        return boost::make_shared<std::set<RevisionedID>>(m_revisions);
    }
    boost::shared_ptr<InstallModel::IDUIndex> GetDUIndex() const override
    {
        return m_index;
    }

  private:
    std::vector<InstallEntry> m_entries;
    std::map<std::wstring, std::vector<std::wstring>> m_instances;
    std::map<std::wstring, std::vector<RevisionedID>> m_dus;
    std::set<RevisionedID> m_revisions;
    boost::shared_ptr<InstallModel::IDUIndex> m_index;
};

/// A raw connection with the manifest library's journal settings and one table of rows
/// shaped like DU rows.
class RawTable
{
  public:
    explicit RawTable(const std::string& path) : m_database(path)
    {
        m_database.Exec("CREATE TABLE rows (id INTEGER PRIMARY KEY AUTOINCREMENT, coreID TEXT NOT NULL,"
                        " version TEXT NOT NULL, locale TEXT NOT NULL, objectModel TEXT NOT NULL,"
                        " revision TEXT NOT NULL, installed INTEGER NOT NULL)");
        m_insert =
            m_database.Prepare("INSERT INTO rows (coreID, version, locale, objectModel, revision, installed)"
                               " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    }
    void DeleteAll()
    {
        m_database.Exec("DELETE FROM rows");
    }
    void InsertInOneTransaction(int rows)
    {
        m_database.Exec("BEGIN IMMEDIATE");
        for (int row = 0; row < rows; ++row)
        {
            const std::string core = "bench.du" + std::to_string(row);
            sqlite3_bind_text(m_insert, 1, core.data(), static_cast<int>(core.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(m_insert, 2, "4.0", -1, SQLITE_STATIC);
            sqlite3_bind_text(m_insert, 3, "core", -1, SQLITE_STATIC);
            sqlite3_bind_text(m_insert, 4, "nu", -1, SQLITE_STATIC);
            sqlite3_bind_text(m_insert, 5, "1.0.1", -1, SQLITE_STATIC);
            sqlite3_bind_int(m_insert, 6, 1);
            m_database.StepDone(m_insert);
        }
        m_database.Exec("COMMIT");
    }

  private:
    benchsupport::RawDatabase m_database;
    sqlite3_stmt* m_insert = nullptr;
};

void BM_CacheTargetInstallState(benchmark::State& state)
{
    const int dus = static_cast<int>(state.range(0));
    const benchsupport::Workspace space;
    const auto manifest =
        benchsupport::OpenInstallManifests(space, boost::make_shared<InstallModelManager>());
    const auto target = boost::make_shared<GeneratedState>(dus);
    RawTable raw(space.Path("raw.sqlite"));

    benchsupport::PairedTimes times;
    for (auto _ : state)
    {
        manifest->GetWorkingManifest()->Clear();
        raw.DeleteAll();
        const double baseline = benchsupport::Time([&] { raw.InsertInOneTransaction(target->Rows()); });
        times.Add(state, benchsupport::Time([&] { manifest->CacheTargetInstallState(target); }), baseline);
    }
    if (manifest->GetWorkingManifest()->GetAllDURecords()->size() != static_cast<std::size_t>(dus))
        throw std::runtime_error("the working manifest does not hold the target's DUs");
    times.ReportMeans(state, "ours_ms", "raw_ms", 1e3);
    state.counters["ratio"] = times.Ratio();
}
BENCHMARK(BM_CacheTargetInstallState)
    ->Arg(benchsupport::Sized(500, 20))
    ->Arg(benchsupport::Sized(2000, 80))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsupport::Sized(10, 1));
} // namespace

BENCHMARK_MAIN();
