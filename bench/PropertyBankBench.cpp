// Every property read of a run goes through a chain of banks (the run context stacks
// cached, default and main banks). Measure get and set through a chain of three
// BasicPropertyBanks holding 10,000 properties between them, against a plain
// std::map lookup of the same ids timed in the same iteration. The "ratio" counter is
// chain time over map time. The chain pays for case folding through UTF-8, one lookup
// per layer and a copied Property per answer; a release build measured it at 5 to 7,
// and a ratio past 10 means the chain has grown a cost of its own.
#include "properties/BasicPropertyBank.h"
#include "properties/ChainedPropertyBank.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr std::size_t kPropertyCount = 10000;
constexpr std::size_t kLayerCount = 3;

/// Mixed-case ids as seeds and command lines write them: mostly plain names, every
/// fourth one qualified with a DU reference, a few product-scoped.
const std::vector<std::wstring>& Ids()
{
    static const std::vector<std::wstring> ids = [] {
        std::vector<std::wstring> result;
        result.reserve(kPropertyCount);
        for (std::size_t i = 0; i < kPropertyCount; ++i)
        {
            const std::wstring name = L"InstallSetting" + std::to_wstring(i);
            if (i % 4 == 0)
                result.push_back(L"Setup.Component." + std::to_wstring(i % 300) + L"-4.0-core$" + name);
            else if (i % 50 == 1)
                result.push_back(L"_$" + name);
            else
                result.push_back(name);
        }
        return result;
    }();
    return ids;
}

struct Fixture
{
    std::vector<boost::shared_ptr<IPropertyBank>> layers;
    boost::shared_ptr<IPropertyBank> chain;
    std::map<std::wstring, std::wstring> map;

    Fixture()
    {
        for (std::size_t layer = 0; layer < kLayerCount; ++layer)
            layers.push_back(boost::shared_ptr<IPropertyBank>(new BasicPropertyBank));
        // Spread the properties over the layers, so that reads reach every depth.
        const std::vector<std::wstring>& ids = Ids();
        for (std::size_t i = 0; i < ids.size(); ++i)
        {
            const std::wstring value = L"/opt/velmora/value/" + std::to_wstring(i);
            layers[i % kLayerCount]->setValue(ids[i], value);
            map[ids[i]] = value;
        }
        chain = CreateChainedPropertyBank(layers);
    }
};

double Seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

/// Times one pass of the chain and one of the map per iteration; the benchmark's own
/// time is the chain's, and the counters give the map's time and the ratio.
template <typename ChainPass, typename MapPass>
void RunPaired(benchmark::State& state, ChainPass chainPass, MapPass mapPass)
{
    double chainSeconds = 0;
    double mapSeconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        chainPass();
        const auto middle = std::chrono::steady_clock::now();
        mapPass();
        const auto end = std::chrono::steady_clock::now();
        chainSeconds += Seconds(middle - start);
        mapSeconds += Seconds(end - middle);
        state.SetIterationTime(Seconds(middle - start));
    }
    const double operations = static_cast<double>(state.iterations()) * static_cast<double>(kPropertyCount);
    state.SetItemsProcessed(static_cast<std::int64_t>(operations));
    state.counters["chain_ns_per_op"] = chainSeconds * 1e9 / operations;
    state.counters["map_ns_per_op"] = mapSeconds * 1e9 / operations;
    state.counters["ratio"] = mapSeconds > 0 ? chainSeconds / mapSeconds : 0;
}

void BM_ChainGetValueVsMap(benchmark::State& state)
{
    Fixture fixture;
    const std::vector<std::wstring>& ids = Ids();
    RunPaired(
        state,
        [&] {
            for (const std::wstring& id : ids)
                benchmark::DoNotOptimize(fixture.chain->getValue(id));
        },
        [&] {
            for (const std::wstring& id : ids)
            {
                const auto found = fixture.map.find(id);
                std::wstring value = found == fixture.map.end() ? std::wstring() : found->second;
                benchmark::DoNotOptimize(value);
            }
        });
}

void BM_ChainGetPropertyVsMap(benchmark::State& state)
{
    Fixture fixture;
    const std::vector<std::wstring>& ids = Ids();
    RunPaired(
        state,
        [&] {
            for (const std::wstring& id : ids)
                benchmark::DoNotOptimize(fixture.chain->getProperty(id));
        },
        [&] {
            for (const std::wstring& id : ids)
                benchmark::DoNotOptimize(fixture.map.find(id));
        });
}

void BM_ChainSetValueVsMap(benchmark::State& state)
{
    Fixture fixture;
    const std::vector<std::wstring>& ids = Ids();
    const std::wstring value = L"/opt/velmora/changed";
    RunPaired(
        state,
        [&] {
            for (const std::wstring& id : ids)
                fixture.chain->setValue(id, value);
        },
        [&] {
            for (const std::wstring& id : ids)
                fixture.map[id] = value;
        });
}

/// Absent ids are the worst case: every layer is asked and none answers.
void BM_ChainMissVsMap(benchmark::State& state)
{
    Fixture fixture;
    std::vector<std::wstring> absent;
    for (const std::wstring& id : Ids())
        absent.push_back(id + L"Missing");
    RunPaired(
        state,
        [&] {
            for (const std::wstring& id : absent)
                benchmark::DoNotOptimize(fixture.chain->getValue(id));
        },
        [&] {
            for (const std::wstring& id : absent)
                benchmark::DoNotOptimize(fixture.map.find(id));
        });
}
} // namespace

BENCHMARK(BM_ChainGetValueVsMap)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainGetPropertyVsMap)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainSetValueVsMap)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainMissVsMap)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
