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
#include "model/DUMapIndex.h"
#include "model/IProcessedInstallState.h"
#include "model/InstallModelManager.h"
#include "properties/IMessageDialogProvider.h"
#include "properties/InstallData.h"
#include "setuplib/StringConversion.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <Poco/File.h>
#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
constexpr int kEntries = 5;
constexpr int kInstancesPerEntry = 5;

/// A private folder under TMPDIR (or /tmp), removed at the end.
class Workspace
{
  public:
    Workspace()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create " + pattern);
        m_root = pattern;
    }
    ~Workspace()
    {
        Poco::File(m_root).remove(true);
    }
    std::string Path(const std::string& name) const
    {
        return m_root + "/" + name;
    }

  private:
    std::string m_root;
};

/// Install entries with their DUs and instances, answering as a processed state does.
class GeneratedState final : public IProcessedInstallState
{
  public:
    explicit GeneratedState(int dus) : m_index(boost::make_shared<InstallModel::DUMapIndex>())
    {
        for (int e = 0; e < kEntries; ++e)
        {
            const std::wstring id = L"bench.product" + std::to_wstring(e) + L"-4.0-core-nu";
            m_entries.emplace_back(id, L"Product " + std::to_wstring(e), L"", ResolvedID(id),
                                   InstallEntryType::Product);
            for (int i = 0; i < kInstancesPerEntry; ++i)
                m_instances[id].push_back(L"Feature." + std::to_wstring(i));
        }
        for (int du = 0; du < dus; ++du)
        {
            const RevisionedID revision(L"bench.du" + std::to_wstring(du) + L"-4.0-core-nu,1.0." +
                                        std::to_wstring(du % 7));
            m_dus[m_entries[du % kEntries].GetId()].push_back(revision);
            m_revisions.insert(revision);
        }
    }

    /// The rows the state leaves in a manifest.
    int Rows() const
    {
        return 2 * kEntries + 2 * kEntries * kInstancesPerEntry + 2 * static_cast<int>(m_revisions.size());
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
    explicit RawTable(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error("cannot open " + path);
        Exec("PRAGMA journal_mode = WAL");
        Exec("PRAGMA synchronous = FULL");
        Exec("CREATE TABLE rows (id INTEGER PRIMARY KEY AUTOINCREMENT, coreID TEXT NOT NULL, version TEXT "
             "NOT NULL,"
             " locale TEXT NOT NULL, objectModel TEXT NOT NULL, revision TEXT NOT NULL, installed INTEGER "
             "NOT NULL)");
        if (sqlite3_prepare_v2(m_db,
                               "INSERT INTO rows (coreID, version, locale, objectModel, revision, installed)"
                               " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                               -1, &m_insert, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }
    ~RawTable()
    {
        sqlite3_finalize(m_insert);
        sqlite3_close(m_db);
    }
    void Exec(const char* sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }
    void InsertInOneTransaction(int rows)
    {
        Exec("BEGIN IMMEDIATE");
        for (int row = 0; row < rows; ++row)
        {
            const std::string core = "bench.du" + std::to_string(row);
            sqlite3_bind_text(m_insert, 1, core.data(), static_cast<int>(core.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(m_insert, 2, "4.0", -1, SQLITE_STATIC);
            sqlite3_bind_text(m_insert, 3, "core", -1, SQLITE_STATIC);
            sqlite3_bind_text(m_insert, 4, "nu", -1, SQLITE_STATIC);
            sqlite3_bind_text(m_insert, 5, "1.0.1", -1, SQLITE_STATIC);
            sqlite3_bind_int(m_insert, 6, 1);
            if (sqlite3_step(m_insert) != SQLITE_DONE)
                throw std::runtime_error(sqlite3_errmsg(m_db));
            sqlite3_reset(m_insert);
        }
        Exec("COMMIT");
    }

  private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
};

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CacheTargetInstallState(benchmark::State& state)
{
    const int dus = static_cast<int>(state.range(0));
    const Workspace space;
    const auto installData =
        boost::make_shared<InstallData>(L"/engine/", L"/media/", boost::shared_ptr<IMessageDialogProvider>());
    bool existed = false;
    const auto manifest =
        OpenInstallManifest(ToWideString(space.Path("root/")), installData,
                            boost::make_shared<InstallModelManager>(), L"bench", existed, false);
    if (!manifest)
        throw std::runtime_error("cannot open the install manifests");
    const auto target = boost::make_shared<GeneratedState>(dus);
    RawTable raw(space.Path("raw.sqlite"));

    double ours = 0;
    double baseline = 0;
    for (auto _ : state)
    {
        manifest->GetWorkingManifest()->Clear();
        raw.Exec("DELETE FROM rows");

        auto start = std::chrono::steady_clock::now();
        raw.InsertInOneTransaction(target->Rows());
        baseline += Seconds(start);

        start = std::chrono::steady_clock::now();
        manifest->CacheTargetInstallState(target);
        const double time = Seconds(start);
        state.SetIterationTime(time);
        ours += time;
    }
    if (manifest->GetWorkingManifest()->GetAllDURecords()->size() != static_cast<std::size_t>(dus))
        throw std::runtime_error("the working manifest does not hold the target's DUs");
    state.counters["ours_ms"] = benchmark::Counter(ours * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["raw_ms"] = benchmark::Counter(baseline * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = ours / baseline;
}
BENCHMARK(BM_CacheTargetInstallState)
    ->Arg(benchsupport::Sized(500, 20))
    ->Arg(benchsupport::Sized(2000, 80))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsupport::Sized(10, 1));
} // namespace

BENCHMARK_MAIN();
