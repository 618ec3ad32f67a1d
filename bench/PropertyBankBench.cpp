// Every property read of a run goes through a chain of banks (the run context stacks
// cached, default and main banks). Measure get and set through a chain of three
// BasicPropertyBanks holding 10,000 properties between them, against one std::map of
// the same properties under keys folded beforehand, timed in the same iteration (the
// two passes take turns going first). The map side answers as the chain does, with a
// copy (of the value, or of the Property), so both sides do the same work but for what
// the chain adds: folding the id once, and one lookup per layer until a layer holds it.
// The "ratio" counter is the median over the iterations of chain time over map time;
// reads (GetValue, GetProperty) should stay at or under 3.
#include "bench/support/Timing.h"
#include "properties/BasicPropertyBank.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/Property.h"
#include "setuplib/StringUtils.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr std::size_t PropertyCount = 10000;
constexpr std::size_t LayerCount = 3;

/// Mixed-case ids as seeds and command lines write them: mostly plain names, every
/// fourth one qualified with a DU reference, a few product-scoped.
const std::vector<std::wstring>& Ids()
{
    static const std::vector<std::wstring> ids = [] {
        std::vector<std::wstring> result;
        result.reserve(PropertyCount);
        for (std::size_t i = 0; i < PropertyCount; ++i)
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
    std::map<std::wstring, boost::shared_ptr<Property>> map;
    std::vector<std::wstring> foldedIds; ///< Ids() folded as the banks fold them

    Fixture()
    {
        for (std::size_t layer = 0; layer < LayerCount; ++layer)
            layers.push_back(boost::shared_ptr<IPropertyBank>(new BasicPropertyBank));
        // Spread the properties over the layers, so that reads reach every depth.
        const std::vector<std::wstring>& ids = Ids();
        for (std::size_t i = 0; i < ids.size(); ++i)
        {
            const std::wstring value = L"/opt/velmora/value/" + std::to_wstring(i);
            layers[i % LayerCount]->setValue(ids[i], value);
            foldedIds.push_back(ToLower(ids[i]));
            map[foldedIds.back()] = boost::make_shared<Property>(ids[i], value);
        }
        chain = CreateChainedPropertyBank(layers);
    }
};

/// Times one pass of the chain and one of the map per iteration, in turns going first;
/// the benchmark's own time is the chain's, and the counters give the map's time and
/// the median ratio.
template <typename ChainPass, typename MapPass>
void RunPaired(benchmark::State& state, ChainPass chainPass, MapPass mapPass)
{
    const benchsupport::PairedTimes times = benchsupport::RunPaired(state, chainPass, mapPass);
    const double operations = static_cast<double>(state.iterations()) * static_cast<double>(PropertyCount);
    state.SetItemsProcessed(static_cast<std::int64_t>(operations));
    state.counters["chain_ns_per_op"] = times.Ours() * 1e9 / operations;
    state.counters["map_ns_per_op"] = times.Baseline() * 1e9 / operations;
    state.counters["ratio"] = times.MedianRatio();
}

/// getValue of every id through the chain against finding its folded key in the map.
void RunGetValues(benchmark::State& state, const Fixture& fixture, const std::vector<std::wstring>& ids,
                  const std::vector<std::wstring>& keys)
{
    RunPaired(
        state,
        [&] {
            for (const std::wstring& id : ids)
                benchmark::DoNotOptimize(fixture.chain->getValue(id));
        },
        [&] {
            for (const std::wstring& key : keys)
            {
                const auto found = fixture.map.find(key);
                std::wstring value = found == fixture.map.end() ? std::wstring() : found->second->GetValue();
                benchmark::DoNotOptimize(value);
            }
        });
}

void BM_ChainGetValueVsMap(benchmark::State& state)
{
    const Fixture fixture;
    RunGetValues(state, fixture, Ids(), fixture.foldedIds);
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
            for (const std::wstring& key : fixture.foldedIds)
            {
                const auto found = fixture.map.find(key);
                boost::shared_ptr<Property> copy;
                if (found != fixture.map.end())
                    copy = boost::make_shared<Property>(*found->second);
                benchmark::DoNotOptimize(copy);
            }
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
            for (const std::wstring& key : fixture.foldedIds)
                fixture.map[key]->SetValue(value);
        });
}

/// Absent ids are the worst case: every layer is asked and none answers.
void BM_ChainMissVsMap(benchmark::State& state)
{
    const Fixture fixture;
    std::vector<std::wstring> absent;
    std::vector<std::wstring> absentKeys;
    for (const std::wstring& id : Ids())
    {
        absent.push_back(id + L"Missing");
        absentKeys.push_back(ToLower(absent.back()));
    }
    RunGetValues(state, fixture, absent, absentKeys);
}
} // namespace

BENCHMARK(BM_ChainGetValueVsMap)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainGetPropertyVsMap)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainSetValueVsMap)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainMissVsMap)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
