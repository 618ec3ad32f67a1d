// Identifiers are map keys everywhere: parsing them and ordering them in a std::map
// must stay close to what the same keys cost as plain wide strings. Each benchmark
// times the identifiers and the plain-string baseline in the same loop and reports
// their "ratio"; the identifier order should cost no more than 1.5 times the plain
// string order.
#include "bench/SmokeRun.h"
#include "bench/support/Timing.h"
#include "setuplib/DUID.h"

#include <benchmark/benchmark.h>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
/// 100,000 identifiers; a smoke run takes 1,000.
const std::size_t IdCount = static_cast<std::size_t>(benchsupport::Sized(100000, 1000));

/// Realistic identifier texts: a few hundred DU names, several versions, locales,
/// object models and revisions, in random order and mixed case.
const std::vector<std::wstring>& IdTexts()
{
    static const std::vector<std::wstring> texts = [] {
        std::mt19937 random(7);
        const wchar_t* const locales[] = {L"core", L"en_US", L"de_DE", L"zh_CN", L"ja_JP"};
        const wchar_t* const models[] = {L"32", L"64", L"nu"};
        std::vector<std::wstring> result;
        result.reserve(IdCount);
        for (std::size_t i = 0; i < IdCount; ++i)
        {
            std::wstring name =
                (random() % 2 ? L"Setup.Component." : L"shared-lib.") + std::to_wstring(random() % 400);
            result.push_back(name + L"-" + std::to_wstring(random() % 3 + 1) + L".0-" +
                             locales[random() % 5] + L"-" + models[random() % 3] + L"," +
                             std::to_wstring(random() % 5) + L"." + std::to_wstring(random() % 20) + L".0." +
                             std::to_wstring(i));
        }
        return result;
    }();
    return texts;
}

const std::vector<RevisionedID>& ParsedIds()
{
    static const std::vector<RevisionedID> ids = [] {
        std::vector<RevisionedID> result;
        result.reserve(IdCount);
        for (const std::wstring& text : IdTexts())
            result.emplace_back(text);
        return result;
    }();
    return ids;
}

/// Times both passes in every iteration, in turns going first, and reports the median
/// of their ratios (first pass over baseline) as "ratio"; the benchmark's own time is
/// the first pass's.
template <typename Pass, typename Baseline>
void RunPaired(benchmark::State& state, Pass pass, Baseline baseline)
{
    const benchsupport::PairedTimes times = benchsupport::RunPaired(state, pass, baseline);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * IdCount));
    state.counters["ms"] = times.Ours() * 1000.0 / static_cast<double>(state.iterations());
    state.counters["baseline_ms"] = times.Baseline() * 1000.0 / static_cast<double>(state.iterations());
    state.counters["ratio"] = times.MedianRatio();
}

/// Parsing identifiers against copying their texts.
void BM_ParseIdsVsCopyWstrings(benchmark::State& state)
{
    const std::vector<std::wstring>& texts = IdTexts();
    RunPaired(
        state,
        [&] {
            for (const std::wstring& text : texts)
            {
                RevisionedID id(text);
                benchmark::DoNotOptimize(id);
            }
        },
        [&] {
            for (const std::wstring& text : texts)
            {
                std::wstring copy(text);
                benchmark::DoNotOptimize(copy);
            }
        });
}

/// The baseline of the map benchmarks: the identifier texts ordered as plain wide strings.
void MapTexts(const std::vector<std::wstring>& texts)
{
    std::map<std::wstring, int> map;
    for (const std::wstring& text : texts)
        map.emplace(text, 0);
    benchmark::DoNotOptimize(map);
}

/// A map keyed by identifiers against the same keys as plain wide strings: at most 1.5.
void BM_MapOfIdsVsWstrings(benchmark::State& state)
{
    const std::vector<RevisionedID>& ids = ParsedIds();
    const std::vector<std::wstring>& texts = IdTexts();
    RunPaired(
        state,
        [&] {
            std::map<RevisionedID, int> map;
            for (const RevisionedID& id : ids)
                map.emplace(id, 0);
            benchmark::DoNotOptimize(map);
        },
        [&] { MapTexts(texts); });
}

/// Parsing and ordering identifiers at once, against ordering the texts.
void BM_ParseAndMapIdsVsWstrings(benchmark::State& state)
{
    const std::vector<std::wstring>& texts = IdTexts();
    RunPaired(
        state,
        [&] {
            std::map<RevisionedID, int> map;
            for (const std::wstring& text : texts)
                map.emplace(RevisionedID(text), 0);
            benchmark::DoNotOptimize(map);
        },
        [&] { MapTexts(texts); });
}
} // namespace

BENCHMARK(BM_ParseIdsVsCopyWstrings)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapOfIdsVsWstrings)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndMapIdsVsWstrings)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
