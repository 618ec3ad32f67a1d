// A dialog asks for the disk cost of the current selection again and again; once a
// selection is costed, the answer must cost no more than naming the selection and
// copying its two cost maps. On generated media of 1,000 DUs (100 features, the default
// selection, the current state empty), CalculateCost of one selection followed by both
// getters is timed against GetFeatureSelectionKey of the same tree plus copies of the
// two maps, in the same iteration.
//
// "CachedCostVsKeyAndCopy" reports both times per iteration and "ratio", the cached
// answer over the baseline (target at most 1.5), and "first_call_ms", the first,
// uncached call that builds the target state, the processed state and the delta and
// sums the models (read from disk on that call).
#include "SmokeRun.h"
#include "bench/support/Timing.h"
#include "model/IProcessedInstallState.h"
#include "model/IProduct.h"
#include "model/InstallModelManager.h"
#include "properties/InstallData.h"
#include "properties/PropertyResolver.h"
#include "setuplib/StringConversion.h"
#include "support/model/FakeInstallState.h"
#include "support/platform/MediaGenerator.h"
#include "support/platform/TempFolder.h"
#include "velmora/states/DiskCoster.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"
#include "velmora/states/FeatureUtil.h"
#include "velmora/states/LangPackUtil.h"
#include "velmora/states/ProcessedInstallState.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <chrono>
#include <set>
#include <string>

namespace
{
void BM_CachedCostVsKeyAndCopy(benchmark::State& state)
{
    testsupport::TempFolder temp;
    testsupport::MediaPlan plan;
    plan.dus = benchsupport::Sized(1000, 50);
    plan.features = benchsupport::Sized(100, 10);
    plan.depth = 3;
    const testsupport::GeneratedMedia media = testsupport::WriteSampleMedia(temp.Sub("media"), plan);
    const std::wstring base = ToWideString(media.baseFolder);

    const auto models = boost::make_shared<InstallModelManager>();
    const auto product = models->GetProductModelForFolder(ToWideString(media.productFolder));
    const auto current =
        GetProcessedInstallState(boost::make_shared<testsupport::FakeInstallState>(), models, false);
    const auto installData = boost::make_shared<InstallData>(L"/opt/velmora/engine", base, nullptr);
    installData->SetProductModelPropertyResolver(
        boost::make_shared<PropertyResolver>(product, current->GetDUIndex()));
    DiskCoster::DiskCoster coster(current, product, LangPackUtil::GetDUsRootFolder(L"", base), installData,
                                  models);
    const auto selection =
        CreateRootFeatureInfo(product->getRootFeature(), boost::make_shared<std::set<std::wstring>>(),
                              boost::make_shared<EnableAllFeatureInfoProvider>(), true, false);

    const auto firstStart = std::chrono::steady_clock::now();
    coster.CalculateCost(selection, false);
    const double firstCall = benchsupport::SecondsSince(firstStart);
    const DiskCoster::CostMap install = coster.GetInstallCost();
    const DiskCoster::CostMap uninstall = coster.GetUninstallCost();
    if (install.size() < 2)
        state.SkipWithError("the selection was not costed");

    benchsupport::PairedTimes times;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        coster.CalculateCost(selection, false);
        DiskCoster::CostMap installCost = coster.GetInstallCost();
        DiskCoster::CostMap uninstallCost = coster.GetUninstallCost();
        benchmark::DoNotOptimize(installCost);
        benchmark::DoNotOptimize(uninstallCost);
        const auto afterCost = std::chrono::steady_clock::now();
        std::wstring key = GetFeatureSelectionKey(selection);
        DiskCoster::CostMap installCopy = install;
        DiskCoster::CostMap uninstallCopy = uninstall;
        benchmark::DoNotOptimize(key);
        benchmark::DoNotOptimize(installCopy);
        benchmark::DoNotOptimize(uninstallCopy);
        const auto end = std::chrono::steady_clock::now();
        times.Add(state, benchsupport::Seconds(afterCost - start), benchsupport::Seconds(end - afterCost));
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["cached_us"] = times.Ours() * 1e6 / iterations;
    state.counters["key_and_copy_us"] = times.Baseline() * 1e6 / iterations;
    state.counters["ratio"] = times.Ratio();
    state.counters["first_call_ms"] = firstCall * 1e3;
}
} // namespace

BENCHMARK(BM_CachedCostVsKeyAndCopy)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
