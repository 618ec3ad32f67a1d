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
#include "bench/support/InstallManifests.h"
#include "bench/support/RawDatabase.h"
#include "bench/support/Timing.h"
#include "bench/support/Workspace.h"
#include "model/InstallModelManager.h"
#include "properties/BasicPropertyBank.h"
#include "setuplib/StringConversion.h"
#include "support/properties/StringResolvers.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/states/EmptyInstallState.h"
#include "velmora/states/InstallCalculator.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
void BM_RecordStep(benchmark::State& state)
{
    const bool forward = state.range(0) != 0;
    const int properties = forward ? 100 : 0;
    const benchsupport::Workspace space;
    const auto manifest =
        benchsupport::OpenInstallManifests(space, boost::make_shared<InstallModelManager>());
    const auto empty = EmptyInstallState::GetEmptyProcessedInstallState();
    manifest->RegisterCurrentTransaction(
        InstallMode::Install, RevisionedID(L"bench.product-4.0-core-nu,1.0"), empty,
        CalculateDelta(empty, empty, boost::make_shared<std::set<RevisionedID>>(), false), L"bench", L"en",
        boost::make_shared<BasicPropertyBank>(), boost::make_shared<testsupport::VerbatimResolver>(), true);
    benchsupport::RawCommit raw(space.Path("root/InstallData/raw.sqlite"));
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

        rawTime += benchsupport::Time([&] { raw.CommitOneRow(ToUtf8String(position)); });
        const double registered =
            benchsupport::Time([&] { manifest->RegisterCurrentTransactionElement(position, true, forward); });

        rawTime += benchsupport::Time([&] { raw.CommitOneRow(ToUtf8String(position)); });
        const double committed = benchsupport::Time([&] { manifest->CommitCurrentTransactionElement(bank); });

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
