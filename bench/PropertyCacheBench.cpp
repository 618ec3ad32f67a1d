// A resumed run reads one property snapshot per element it resumes at, so reading one
// must not grow with the snapshots the transaction has taken. A working manifest holds
// 2,000 categories of 100 properties each (one phase); InstallManifest::
// GetCachedPropertyBank reads the 100 rows of one category into a new bank. In the same
// iteration the baseline runs the same indexed select of the same 100 rows on a raw
// SQLite connection to the same file, prepared once, copying each row's texts out.
//
// "ratio" is ours over the baseline. Target: at most 2.
#include "SmokeRun.h"
#include "bench/support/InstallManifests.h"
#include "bench/support/RawDatabase.h"
#include "bench/support/Timing.h"
#include "bench/support/Workspace.h"
#include "model/InstallModelManager.h"
#include "properties/BasicPropertyBank.h"
#include "setuplib/StringConversion.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
constexpr int PropertiesPerCategory = 100;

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
        : m_database(path, SQLITE_OPEN_READONLY),
          m_select(m_database.Prepare("SELECT name, value, category, isInstall FROM properties"
                                      " WHERE category = ?1 AND isInstall = ?2 ORDER BY rowid"))
    {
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
    benchsupport::RawDatabase m_database;
    sqlite3_stmt* m_select;
};

void BM_GetCachedPropertyBank(benchmark::State& state)
{
    const int categories = static_cast<int>(state.range(0));
    const benchsupport::Workspace space;
    const auto manifest =
        benchsupport::OpenInstallManifests(space, boost::make_shared<InstallModelManager>());

    // One outer savepoint makes the filling one commit instead of one per snapshot.
    const boost::shared_ptr<IManifestDB> working = manifest->GetWorkingManifest();
    working->BeginSavepoint(L"Fill");
    for (int c = 0; c < categories; ++c)
    {
        const auto bank = boost::make_shared<BasicPropertyBank>();
        for (int p = 0; p < PropertiesPerCategory; ++p)
            bank->setValue(L"bench.du" + std::to_wstring(p) + L"-4.0-core$Property" + std::to_wstring(p),
                           L"value of element " + Category(c) + L", property " + std::to_wstring(p));
        manifest->CacheProperties(bank, Category(c), true, working);
    }
    working->EndSavepoint(L"Fill");
    RawSelect raw(space.Path("root/InstallData/WorkingManifest.sqlite"));

    benchsupport::PairedTimes times;
    int n = 0;
    for (auto _ : state)
    {
        const std::wstring category = Category(n++ * 7919 % categories);
        std::size_t rawRows = 0;
        const double baseline = benchsupport::Time([&] { rawRows = raw.Rows(ToUtf8String(category)); });
        boost::shared_ptr<IPropertyBank> bank;
        times.Add(state, benchsupport::Time([&] { bank = manifest->GetCachedPropertyBank(category, true); }),
                  baseline);
        if (rawRows != PropertiesPerCategory || bank->getPropertyIds()->size() != rawRows)
            throw std::runtime_error("a snapshot does not hold its properties");
    }
    times.ReportMeans(state, "ours_us", "raw_us", 1e6);
    state.counters["ratio"] = times.Ratio();
}
BENCHMARK(BM_GetCachedPropertyBank)
    ->Arg(benchsupport::Sized(2000, 20))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(benchsupport::Sized(2000, 2));
} // namespace

BENCHMARK_MAIN();
