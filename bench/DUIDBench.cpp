// Identifiers are map keys everywhere: parsing them and ordering them in a std::map
// must stay close to what the same keys cost as plain wide strings. Compare the
// "Ids" runs with the "Wstrings" baseline of the same run; the identifier order
// should cost no more than 1.5 times the plain string order.
#include "setuplib/DUID.h"

#include <benchmark/benchmark.h>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr std::size_t kIdCount = 100000;

/// Realistic identifier texts: a few hundred DU names, several versions, locales,
/// object models and revisions, in random order and mixed case.
const std::vector<std::wstring>& IdTexts()
{
    static const std::vector<std::wstring> texts = [] {
        std::mt19937 random(7);
        const wchar_t* const locales[] = {L"core", L"en_US", L"de_DE", L"zh_CN", L"ja_JP"};
        const wchar_t* const models[] = {L"32", L"64", L"nu"};
        std::vector<std::wstring> result;
        result.reserve(kIdCount);
        for (std::size_t i = 0; i < kIdCount; ++i)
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
        result.reserve(kIdCount);
        for (const std::wstring& text : IdTexts())
            result.emplace_back(text);
        return result;
    }();
    return ids;
}

void BM_ParseRevisionedIds(benchmark::State& state)
{
    const std::vector<std::wstring>& texts = IdTexts();
    for (auto _ : state)
    {
        for (const std::wstring& text : texts)
        {
            RevisionedID id(text);
            benchmark::DoNotOptimize(id);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}

void BM_CopyWstrings(benchmark::State& state)
{
    const std::vector<std::wstring>& texts = IdTexts();
    for (auto _ : state)
    {
        for (const std::wstring& text : texts)
        {
            std::wstring copy(text);
            benchmark::DoNotOptimize(copy);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}

void BM_MapOfIds(benchmark::State& state)
{
    const std::vector<RevisionedID>& ids = ParsedIds();
    for (auto _ : state)
    {
        std::map<RevisionedID, int> map;
        for (const RevisionedID& id : ids)
            map.emplace(id, 0);
        benchmark::DoNotOptimize(map);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ids.size()));
}

void BM_MapOfWstrings(benchmark::State& state)
{
    const std::vector<std::wstring>& texts = IdTexts();
    for (auto _ : state)
    {
        std::map<std::wstring, int> map;
        for (const std::wstring& text : texts)
            map.emplace(text, 0);
        benchmark::DoNotOptimize(map);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}

void BM_ParseAndMapIds(benchmark::State& state)
{
    const std::vector<std::wstring>& texts = IdTexts();
    for (auto _ : state)
    {
        std::map<RevisionedID, int> map;
        for (const std::wstring& text : texts)
            map.emplace(RevisionedID(text), 0);
        benchmark::DoNotOptimize(map);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}
} // namespace

BENCHMARK(BM_ParseRevisionedIds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyWstrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapOfIds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapOfWstrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndMapIds)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
