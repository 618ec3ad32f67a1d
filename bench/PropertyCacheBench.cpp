// A resumed run reads one property snapshot per element it resumes at, so reading one
// must not grow with the snapshots the transaction has taken. A working manifest holds
// 2,000 categories of 100 properties each (one phase); InstallManifest::
// GetCachedPropertyBank reads the 100 rows of one category into a new bank. In the same
// iteration the baseline runs the same indexed select of the same 100 rows on a raw
// SQLite connection to the same file, prepared once, copying each row's texts out.
//
// "ratio" is ours over the baseline. Target: at most 2.
#include "SmokeRun.h"
#include "model/InstallModelManager.h"
#include "properties/BasicPropertyBank.h"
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
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
constexpr int kPropertiesPerCategory = 100;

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

/// The position text of the n-th element of a sequence of sequences.
std::wstring Category(int n)
{
    return std::to_wstring(n / 50) + L"-" + std::to_wstring(n % 50);
}

/// The same select on a connection of its own, prepared once.
class RawSelect
{
  public:
    explicit RawSelect(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path);
        if (sqlite3_prepare_v2(m_db,
                               "SELECT name, value, category, isInstall FROM properties"
                               " WHERE category = ?1 AND isInstall = ?2 ORDER BY rowid",
                               -1, &m_select, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }
    ~RawSelect()
    {
        sqlite3_finalize(m_select);
        sqlite3_close(m_db);
    }
    std::size_t Rows(const std::string& category)
    {
        std::vector<std::pair<std::string, std::string>> rows;
        sqlite3_bind_text(m_select, 1, category.data(), static_cast<int>(category.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(m_select, 2, 1);
        while (sqlite3_step(m_select) == SQLITE_ROW)
            rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(m_select, 0)),
                              reinterpret_cast<const char*>(sqlite3_column_text(m_select, 1)));
        sqlite3_reset(m_select);
        return rows.size();
    }

  private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_select = nullptr;
};

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_GetCachedPropertyBank(benchmark::State& state)
{
    const int categories = static_cast<int>(state.range(0));
    const Workspace space;
    const auto installData =
        boost::make_shared<InstallData>(L"/engine/", L"/media/", boost::shared_ptr<IMessageDialogProvider>());
    bool existed = false;
    const auto manifest =
        OpenInstallManifest(ToWideString(space.Path("root/")), installData,
                            boost::make_shared<InstallModelManager>(), L"bench", existed, false);
    if (!manifest)
        throw std::runtime_error("cannot open the install manifests");

    // One outer savepoint makes the filling one commit instead of one per snapshot.
    const boost::shared_ptr<IManifestDB> working = manifest->GetWorkingManifest();
    working->BeginSavepoint(L"Fill");
    for (int c = 0; c < categories; ++c)
    {
        const auto bank = boost::make_shared<BasicPropertyBank>();
        for (int p = 0; p < kPropertiesPerCategory; ++p)
            bank->setValue(L"bench.du" + std::to_wstring(p) + L"-4.0-core$Property" + std::to_wstring(p),
                           L"value of element " + Category(c) + L", property " + std::to_wstring(p));
        manifest->CacheProperties(bank, Category(c), true, working);
    }
    working->EndSavepoint(L"Fill");
    RawSelect raw(space.Path("root/InstallData/WorkingManifest.sqlite"));

    double ours = 0;
    double baseline = 0;
    int n = 0;
    for (auto _ : state)
    {
        const std::wstring category = Category(n++ * 7919 % categories);

        auto start = std::chrono::steady_clock::now();
        const std::size_t rawRows = raw.Rows(ToUtf8String(category));
        baseline += Seconds(start);

        start = std::chrono::steady_clock::now();
        const boost::shared_ptr<IPropertyBank> bank = manifest->GetCachedPropertyBank(category, true);
        const double time = Seconds(start);
        state.SetIterationTime(time);
        ours += time;
        if (rawRows != kPropertiesPerCategory || bank->getPropertyIds()->size() != rawRows)
            throw std::runtime_error("a snapshot does not hold its properties");
    }
    state.counters["ours_us"] = benchmark::Counter(ours * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["raw_us"] = benchmark::Counter(baseline * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = ours / baseline;
}
BENCHMARK(BM_GetCachedPropertyBank)
    ->Arg(benchsupport::Sized(2000, 20))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(benchsupport::Sized(2000, 2));
} // namespace

BENCHMARK_MAIN();
