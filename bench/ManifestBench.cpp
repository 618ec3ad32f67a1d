// The manifest library against SQLite used by hand, in the same run and on the same disk.
//
// BM_RecordElement: recording one transaction element as the transaction does it (a
// savepoint named after the operation around AddTransactionElement, which opens its
// own) against one prepared INSERT committed on its own, both with write-ahead logging
// and synchronous FULL, so each pays one flush of the log. "rate_ratio" is our rate over
// the raw rate (raw time over ours); the target is at least 0.8.
//
// BM_HaveInfos: GetInstallEntryDUHaveInfos of the live install state on a manifest of
// 10,000 DU rows (2,000 DUs of 5 revisions, each row held by one of 500 entries)
// against the same lookup as one hand-written prepared SELECT that builds the same
// list. "time_ratio" is our time over the raw time; the target is at most 2.
#include "bench/SmokeRun.h"
#include "bench/support/RawDatabase.h"
#include "bench/support/Timing.h"
#include "bench/support/Workspace.h"
#include "setuplib/StringConversion.h"
#include "velmora/manifest/CurrentInstallState.h"
#include "velmora/manifest/SqliteManifest.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
constexpr int DUCount = 2000;
constexpr int Revisions = 5;
constexpr int Entries = 500;

void BindText(sqlite3_stmt* statement, int index, const std::wstring& text)
{
    const std::string utf8 = ToUtf8String(text);
    sqlite3_bind_text(statement, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

std::wstring ColumnText(sqlite3_stmt* statement, int column)
{
    return ToWideString(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                    static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
}

boost::shared_ptr<IManifestDB> OpenManifest(const std::string& path)
{
    auto manifest =
        SqliteManifest::GetSqliteManifest(ToWideString(path), SqliteManifest::OpenOrCreate, L"bench");
    if (!manifest)
        throw std::runtime_error("cannot open " + path);
    return manifest;
}

void BM_RecordElement(benchmark::State& state)
{
    const benchsupport::Workspace space;
    const auto manifest = OpenManifest(space.Path("WorkingManifest.sqlite"));
    benchsupport::RawCommit raw(space.Path("raw.sqlite"));
    benchsupport::PairedTimes times;
    int element = 0;
    for (auto _ : state)
    {
        const std::wstring position = L"0-" + std::to_wstring(element++);
        const double baseline = benchsupport::Time([&] { raw.CommitOneRow(ToUtf8String(position)); });
        times.Add(state, benchsupport::Time([&] {
                      manifest->BeginSavepoint(L"RegisterCurrentTransactionElement");
                      manifest->AddTransactionElement(ManifestTransactionElement{position, 1, 1, 0, 1});
                      manifest->EndSavepoint(L"RegisterCurrentTransactionElement");
                  }),
                  baseline);
    }
    times.ReportMeans(state, "ours_us", "raw_us", 1e6);
    state.counters["rate_ratio"] = times.Baseline() / times.Ours();
}
BENCHMARK(BM_RecordElement)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(benchsupport::Sized(400, 40));

std::wstring CoreId(int du)
{
    return L"du" + std::to_wstring(du);
}

void BuildManifest(IManifestDB& manifest)
{
    manifest.BeginSavepoint(L"Build");
    for (int entry = 1; entry <= Entries; ++entry)
        manifest.AddInstallEntry(ManifestEntryRecord{
            -1, L"product" + std::to_wstring(entry) + L"-4.0-core-nu", L"Product", L"", L"", L"Product"});
    int row = 0;
    for (int du = 0; du < DUCount; ++du)
        for (int revision = 1; revision <= Revisions; ++revision)
        {
            manifest.AddDURecord(ManifestDURecord{-1, CoreId(du), L"4.0", L"core", L"nu",
                                                  L"1." + std::to_wstring(revision), 1});
            ++row;
            manifest.AddIeDuRef(ManifestIeDuRefRecord{row % Entries + 1, row});
        }
    manifest.EndSavepoint(L"Build");
}

typedef std::vector<std::pair<std::wstring, RevisionedID>> HaveInfos;

void BM_HaveInfos(benchmark::State& state)
{
    const benchsupport::Workspace space;
    const std::string path = space.Path("InstallManifest.sqlite");
    const auto manifest = OpenManifest(path);
    BuildManifest(*manifest);
    const auto installState = CurrentInstallState::GetCurrentInstallState(manifest, L"/cache/");

    benchsupport::RawDatabase raw(path);
    sqlite3_stmt* select = raw.Prepare(
        "SELECT e.entryId, d.coreID, d.version, d.locale, d.objectModel, d.revision FROM du_records d"
        " JOIN ie_du_refs r ON r.duRowId = d.id JOIN install_entries e ON e.id = r.entryRowId"
        " WHERE d.coreID = ?1 AND d.version = ?2 AND d.locale = ?3 AND d.objectModel = ?4 ORDER BY r.rowid");
    std::vector<ResolvedID> ids;
    for (int du = 0; du < DUCount; du += 7)
        ids.push_back(ResolvedID(CoreId(du), L"4.0", L"core", L"nu"));

    benchsupport::PairedTimes times;
    std::size_t next = 0;
    for (auto _ : state)
    {
        const ResolvedID& id = ids[next++ % ids.size()];

        boost::shared_ptr<HaveInfos> rawInfos;
        const double baseline = benchsupport::Time([&] {
            rawInfos = boost::make_shared<HaveInfos>();
            BindText(select, 1, id.CoreID());
            BindText(select, 2, id.Version());
            BindText(select, 3, id.Locale());
            BindText(select, 4, id.ObjectModel());
            while (sqlite3_step(select) == SQLITE_ROW)
                rawInfos->emplace_back(ColumnText(select, 0),
                                       RevisionedID(ColumnText(select, 1), ColumnText(select, 2),
                                                    ColumnText(select, 3), ColumnText(select, 4),
                                                    ColumnText(select, 5)));
            sqlite3_reset(select);
        });

        boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> infos;
        times.Add(state, benchsupport::Time([&] { infos = installState->GetInstallEntryDUHaveInfos(id); }),
                  baseline);
        if (infos->size() != static_cast<std::size_t>(Revisions) || rawInfos->size() != infos->size())
            throw std::runtime_error("the lookups disagree");
    }
    times.ReportMeans(state, "ours_us", "raw_us", 1e6);
    state.counters["time_ratio"] = times.Ratio();
}
BENCHMARK(BM_HaveInfos)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(benchsupport::Sized(20000, 1000));
} // namespace

BENCHMARK_MAIN();
