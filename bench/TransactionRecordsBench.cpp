// Every step of a DU sequence is recorded twice in the working manifest, when it starts
// and when it finishes, each record a durable commit; the records must cost little more
// than the commit itself. Each iteration records one step of a registered transaction
// (InstallManifest::RegisterCurrentTransactionElement, then CommitCurrentTransactionElement)
// and, before each record, the baseline commits one row on a raw SQLite connection to a
// file in the same folder with the manifest's journal settings (write-ahead log,
// synchronous FULL).
//
// "rate" is the record's rate over the raw commit's (raw time over ours). Target: at
// least 0.8 for both records of a backward step. A forward step that files a bank of 100
// properties is reported beside it.
#include "SmokeRun.h"
#include "model/InstallModelManager.h"
#include "properties/BasicPropertyBank.h"
#include "properties/IMessageDialogProvider.h"
#include "properties/IStringResolver.h"
#include "properties/InstallData.h"
#include "setuplib/StringConversion.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/states/EmptyInstallState.h"
#include "velmora/states/InstallCalculator.h"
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

class PlainResolver final : public IStringResolver
{
  public:
    std::wstring resolve(const std::wstring& text) override
    {
        return text;
    }
    bool hasString(const std::wstring&) override
    {
        return false;
    }
};

/// One row committed durably per call, as a step record is.
class RawCommit
{
  public:
    explicit RawCommit(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error("cannot open " + path);
        Exec("PRAGMA journal_mode = WAL");
        Exec("PRAGMA synchronous = FULL");
        Exec("CREATE TABLE rows (position TEXT NOT NULL, isInstall INTEGER NOT NULL, isForward INTEGER NOT "
             "NULL, done INTEGER NOT NULL, reserved INTEGER NOT NULL)");
        if (sqlite3_prepare_v2(m_db, "INSERT INTO rows VALUES (?1, 1, 0, 0, 1)", -1, &m_insert, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }
    ~RawCommit()
    {
        sqlite3_finalize(m_insert);
        sqlite3_close(m_db);
    }
    void Exec(const char* sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }
    void CommitOneRow(const std::string& position)
    {
        sqlite3_bind_text(m_insert, 1, position.data(), static_cast<int>(position.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(m_insert) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        sqlite3_reset(m_insert);
    }

  private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
};

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RecordStep(benchmark::State& state)
{
    const bool forward = state.range(0) != 0;
    const int properties = forward ? 100 : 0;
    const Workspace space;
    const auto installData =
        boost::make_shared<InstallData>(L"/engine/", L"/media/", boost::shared_ptr<IMessageDialogProvider>());
    const auto models = boost::make_shared<InstallModelManager>();
    bool existed = false;
    const auto manifest =
        OpenInstallManifest(ToWideString(space.Path("root/")), installData, models, L"bench", existed, false);
    if (!manifest)
        throw std::runtime_error("cannot open the install manifests");
    const auto empty = EmptyInstallState::GetEmptyProcessedInstallState();
    manifest->RegisterCurrentTransaction(
        InstallMode::Install, RevisionedID(L"bench.product-4.0-core-nu,1.0"), empty,
        CalculateDelta(empty, empty, boost::make_shared<std::set<RevisionedID>>(), false), L"bench", L"en",
        boost::make_shared<BasicPropertyBank>(), boost::make_shared<PlainResolver>(), true);
    RawCommit raw(space.Path("root/InstallData/raw.sqlite"));
    const auto bank = boost::make_shared<BasicPropertyBank>();
    for (int p = 0; p < properties; ++p)
        bank->setValue(L"bench.du" + std::to_wstring(p) + L"-4.0-core$Property",
                       L"value " + std::to_wstring(p));

    double registerTime = 0;
    double commitTime = 0;
    double rawTime = 0;
    int step = 0;
    for (auto _ : state)
    {
        const std::wstring position = L"0-" + std::to_wstring(step++);

        auto start = std::chrono::steady_clock::now();
        raw.CommitOneRow(ToUtf8String(position));
        rawTime += Seconds(start);
        start = std::chrono::steady_clock::now();
        manifest->RegisterCurrentTransactionElement(position, true, forward);
        const double registered = Seconds(start);

        start = std::chrono::steady_clock::now();
        raw.CommitOneRow(ToUtf8String(position));
        rawTime += Seconds(start);
        start = std::chrono::steady_clock::now();
        manifest->CommitCurrentTransactionElement(bank);
        const double committed = Seconds(start);

        registerTime += registered;
        commitTime += committed;
        state.SetIterationTime(registered + committed);
    }
    const double rawPerCommit = rawTime / 2;
    state.counters["register_us"] =
        benchmark::Counter(registerTime * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["commit_us"] = benchmark::Counter(commitTime * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["raw_us"] = benchmark::Counter(rawPerCommit * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["register_rate"] = rawPerCommit / registerTime;
    state.counters["commit_rate"] = rawPerCommit / commitTime;
}
BENCHMARK(BM_RecordStep)
    ->ArgName("forward100")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(benchsupport::Sized(500, 2));
} // namespace

BENCHMARK_MAIN();
