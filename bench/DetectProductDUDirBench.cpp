// The driver finds the product DU folder of an installed product from the manifests of
// its root (DetectProductDUDir with an engine folder inside the root). Measure it on a
// current manifest of 1,000 transactions and 10,000 DU rows, and a working manifest of
// 10,000 DU rows, against the same work done by hand through SQLite's C API in the same
// run: open each manifest with the library's settings (write-ahead log, synchronous
// FULL, the schema version read), find the uncommitted transaction, the installed
// product DU row in each manifest and the chosen revision's row, and close. The engine
// also checks the files and folders it reads, and asks the model manager for the
// cached product model (answered from memory here, as a model manager keeps it).
// "ratio" is our time over the raw time; the target is at most 2. The argument is the
// resume flag: without it only the current manifest is read.
#include "SmokeRun.h"
#include "bench/support/RawDatabase.h"
#include "bench/support/Timing.h"
#include "bench/support/Workspace.h"
#include "model/IInstallModelManager.h"
#include "model/Product.h"
#include "setuplib/StringConversion.h"
#include "velmora/main/ProductDUFolder.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/ManifestUtil.h"
#include "velmora/manifest/SqliteManifest.h"

#include <Poco/File.h>
#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <chrono>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
const int DURows = benchsupport::Sized(10000, 200);
const int Transactions = benchsupport::Sized(1000, 20);
const ResolvedID ProductId(L"app-1.0-core-nu");

/// Every folder holds the same product model: the engine asks only for the cached one.
class OneProductModelManager final : public IInstallModelManager
{
  public:
    OneProductModelManager() : m_product(boost::make_shared<InstallModel::Product>())
    {
        m_product->setId(RevisionedID(L"app-1.0-core-nu,5"));
    }
    boost::shared_ptr<InstallModel::IDeploymentUnit> GetDUModelForFolder(const std::wstring&, bool) override
    {
        return boost::shared_ptr<InstallModel::IDeploymentUnit>();
    }
    boost::shared_ptr<InstallModel::IProduct> GetProductModelForFolder(const std::wstring&) override
    {
        return m_product;
    }
    void EraseFolderMapping(const std::wstring&) override
    {
    }

  private:
    boost::shared_ptr<InstallModel::Product> m_product;
};

void BuildManifest(const std::string& path, bool withTransactions)
{
    const auto manifest =
        SqliteManifest::GetSqliteManifest(ToWideString(path), SqliteManifest::OpenOrCreate, L"bench");
    if (!manifest)
        throw std::runtime_error("cannot open " + path);
    manifest->BeginSavepoint(L"Build");
    for (int row = 1; row < DURows; ++row)
        manifest->AddDURecord(ManifestDURecord{-1, L"du" + std::to_wstring(row / 5), L"1.0", L"core", L"nu",
                                               std::to_wstring(row % 5), 1});
    manifest->AddDURecord(ManifestDURecord{-1, L"app", L"1.0", L"core", L"nu", L"5", 1});
    for (int transaction = 1; withTransactions && transaction <= Transactions; ++transaction)
    {
        const bool last = transaction == Transactions;
        ManifestUtil::AddAndRetrieve(manifest,
                                     ManifestDUTransaction{-1, transaction, L"Upgrade", L"app-1.0-core-nu,5",
                                                           L"ann", L"en", last ? 0 : 1});
    }
    manifest->EndSavepoint(L"Build");
    manifest->Close();
}

/// The manifest opened as the library opens one, for the hand-written queries.
class RawManifest
{
  public:
    explicit RawManifest(const std::string& path)
        : m_database(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX)
    {
        Count("PRAGMA user_version");
    }

    /// Runs the query with the product DU's components bound to ?1 to ?4 and the text
    /// to ?5 (when not empty); answers the rows and the first column of the first row.
    int Count(const char* sql, const std::string& text = std::string(), std::string* first = nullptr)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_database.Handle(), sql, -1, &statement, nullptr) != SQLITE_OK)
            m_database.Fail();
        if (sqlite3_bind_parameter_count(statement) >= 4)
        {
            const char* components[] = {"app", "1.0", "core", "nu"};
            for (int i = 0; i < 4; ++i)
                sqlite3_bind_text(statement, i + 1, components[i], -1, SQLITE_STATIC);
        }
        if (!text.empty())
            sqlite3_bind_text(statement, 5, text.c_str(), -1, SQLITE_TRANSIENT);
        int rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
        {
            if (rows++ == 0 && first != nullptr)
                *first = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
        return rows;
    }

  private:
    benchsupport::RawDatabase m_database;
};

const char* const InstalledProductDU =
    "SELECT revision, id, coreID, version, locale, objectModel, installed FROM du_records"
    " WHERE coreID = ?1 AND version = ?2 AND locale = ?3 AND objectModel = ?4 AND installed = 1 ORDER BY id";
const char* const Uncommitted = "SELECT productId, id, time, installMode, userName, uiLanguage, commitState"
                                " FROM transactions WHERE commitState = 0 ORDER BY id";
const char* const RevisionExists =
    "SELECT 1 FROM du_records WHERE coreID = ?1 AND version = ?2 AND locale = ?3"
    " AND objectModel = ?4 AND revision = ?5 LIMIT 1";

double TimeRaw(const benchsupport::Workspace& space, bool resume)
{
    const auto start = std::chrono::steady_clock::now();
    RawManifest current(space.Path("root/InstallData/InstallManifest.sqlite"));
    std::string revision;
    if (resume)
    {
        std::string product;
        if (current.Count(Uncommitted, std::string(), &product) != 1)
            throw std::runtime_error("no uncommitted transaction");
        RawManifest working(space.Path("root/InstallData/WorkingManifest.sqlite"));
        current.Count(InstalledProductDU, std::string(), &revision);
        working.Count(InstalledProductDU, std::string(), &revision);
        if (working.Count(RevisionExists, revision) != 1)
            throw std::runtime_error("no product DU row");
    }
    else
    {
        current.Count(InstalledProductDU, std::string(), &revision);
        if (current.Count(RevisionExists, revision) != 1)
            throw std::runtime_error("no product DU row");
    }
    return benchsupport::SecondsSince(start);
}

double TimeOurs(const benchsupport::Workspace& space, const boost::shared_ptr<IInstallModelManager>& models,
                bool resume)
{
    const std::wstring engine = ToWideString(space.Path("root/InstallData/velmora/"));
    std::wstring folder;
    const double seconds = benchsupport::Time([&] {
        folder = SetupPathUtil::DetectProductDUDir(ToWideString(space.Path("media/")), engine, L"", ProductId,
                                                   models, L"", resume);
    });
    if (folder != engine + L"../InstallCache/app-1.0-core-nu/5/")
        throw std::runtime_error("DetectProductDUDir found " + ToUtf8String(folder));
    return seconds;
}

void BM_DetectProductDUDir(benchmark::State& state)
{
    const bool resume = state.range(0) != 0;
    const benchsupport::Workspace space;
    Poco::File(space.Path("root/InstallData/velmora")).createDirectories();
    Poco::File(space.Path("root/InstallData/InstallCache/app-1.0-core-nu/5")).createDirectories();
    Poco::File(space.Path("media")).createDirectories();
    BuildManifest(space.Path("root/InstallData/InstallManifest.sqlite"), true);
    BuildManifest(space.Path("root/InstallData/WorkingManifest.sqlite"), false);
    const auto models = boost::make_shared<OneProductModelManager>();

    benchsupport::PairedTimes times;
    for (auto _ : state)
    {
        const double baseline = TimeRaw(space, resume);
        times.Add(state, TimeOurs(space, models, resume), baseline);
    }
    times.ReportMeans(state, "ours_us", "raw_us", 1e6);
    state.counters["ratio"] = times.Ratio();
}
BENCHMARK(BM_DetectProductDUDir)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(benchsupport::Sized(200, 2));

} // namespace

BENCHMARK_MAIN();
