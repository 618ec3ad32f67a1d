// Choosing a whole product for installation sets Install on the root of the feature
// selection, which walks every node once: each adjusts the state to what is installed,
// asks its prerequisites once and stores its state. Measure that on trees of 1,000 and
// 10,000 features six levels deep (every other feature installed, state logging off)
// against a plain pre-order walk of the same model tree storing each id in a std::map,
// timed in the same iteration.
//
// "SetInstallingStateVsWalk/N" reports both times per feature and their "ratio"; the
// target is at most 8. "SetInstallingStateScaling" times both sizes in one iteration and
// reports "scaling", the time per feature at 10,000 over that at 1,000 (target at most
// 1.5), and the same for the walk ("walk_scaling"). The sizes alternate so that both
// start from caches the other size has just filled: measured apart, the 1,000-feature
// tree stays in the processor's caches between iterations and the 10,000-feature one
// does not, which makes every per-feature cost, the walk's included, about three times
// higher at 10,000 and measures the caches rather than the code.
#include "bench/support/Timing.h"
#include "model/Feature.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/IFeatureInfoFromEngineProvider.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
constexpr int Depth = 6;

class AllPass final : public IFeatureInfoFromEngineProvider
{
  public:
    bool FeaturePrereqsPassed(const std::wstring&, bool) override
    {
        return true;
    }
};

/// A tree of exactly count features filled level by level, each inner feature with the
/// same number of children, chosen so that the deepest level is Depth.
struct Tree
{
    boost::shared_ptr<InstallModel::Feature> root;
    boost::shared_ptr<std::set<std::wstring>> installed = boost::make_shared<std::set<std::wstring>>();

    explicit Tree(int count)
    {
        int branching = 1;
        while (Capacity(branching) < count)
            ++branching;
        std::vector<boost::shared_ptr<InstallModel::Feature>> level{Make(0)};
        root = level.front();
        int made = 1;
        while (made < count)
        {
            std::vector<boost::shared_ptr<InstallModel::Feature>> next;
            for (const auto& parent : level)
            {
                for (int i = 0; i < branching && made < count; ++i)
                {
                    next.push_back(Make(made++));
                    parent->addChildFeature(next.back());
                }
            }
            level.swap(next);
        }
    }

    /// The features of a full tree of that branching, Depth levels below the root.
    static int Capacity(int branching)
    {
        int capacity = 0;
        for (int level = 0, width = 1; level <= Depth; ++level, width *= branching)
            capacity += width;
        return capacity;
    }

    boost::shared_ptr<InstallModel::Feature> Make(int number)
    {
        const auto feature = boost::make_shared<InstallModel::Feature>();
        feature->setId(L"Feature.Component." + std::to_wstring(number));
        if (number % 2 == 0)
            installed->insert(feature->getId());
        return feature;
    }
};

void Walk(const boost::shared_ptr<InstallModel::IFeature>& feature, std::map<std::wstring, int>& ids)
{
    ids[feature->getId()] = 1;
    const auto children = feature->getChildFeatures();
    for (const auto& child : *children)
        Walk(child, ids);
}

struct Pair
{
    Tree tree;
    boost::shared_ptr<FeatureInfo> selection;
    std::map<std::wstring, int> walkIds;

    explicit Pair(int count)
        : tree(count), selection(CreateRootFeatureInfo(tree.root, tree.installed,
                                                       boost::make_shared<AllPass>(), true, false))
    {
    }
};

/// One SetInstallingState pass and one walk; returns their times.
std::pair<double, double> TimePair(Pair& pair)
{
    const auto start = std::chrono::steady_clock::now();
    pair.selection->SetInstallingState(InstallingState::Install);
    const auto middle = std::chrono::steady_clock::now();
    Walk(pair.tree.root, pair.walkIds);
    const auto end = std::chrono::steady_clock::now();
    return {benchsupport::Seconds(middle - start), benchsupport::Seconds(end - middle)};
}

void BM_SetInstallingStateVsWalk(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Pair pair(count);
    TimePair(pair); // builds the nodes once; the run measures the settled tree
    benchsupport::PairedTimes times;
    for (auto _ : state)
    {
        const auto pairTimes = TimePair(pair);
        times.Add(state, pairTimes.first, pairTimes.second);
    }
    const double features = static_cast<double>(state.iterations()) * count;
    state.SetItemsProcessed(static_cast<std::int64_t>(features));
    state.counters["set_ns_per_feature"] = times.Ours() * 1e9 / features;
    state.counters["walk_ns_per_feature"] = times.Baseline() * 1e9 / features;
    state.counters["ratio"] = times.Ratio();
}

void BM_SetInstallingStateScaling(benchmark::State& state)
{
    Pair small(1000);
    Pair large(10000);
    TimePair(small);
    TimePair(large);
    std::pair<double, double> smallSeconds;
    std::pair<double, double> largeSeconds;
    for (auto _ : state)
    {
        const auto smallTimes = TimePair(small);
        const auto largeTimes = TimePair(large);
        smallSeconds.first += smallTimes.first;
        smallSeconds.second += smallTimes.second;
        largeSeconds.first += largeTimes.first;
        largeSeconds.second += largeTimes.second;
        state.SetIterationTime(largeTimes.first);
    }
    const auto scaling = [](double smallTime, double largeTime) {
        return smallTime > 0 ? (largeTime / 10000) / (smallTime / 1000) : 0;
    };
    state.counters["scaling"] = scaling(smallSeconds.first, largeSeconds.first);
    state.counters["walk_scaling"] = scaling(smallSeconds.second, largeSeconds.second);
}
} // namespace

BENCHMARK(BM_SetInstallingStateVsWalk)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetInstallingStateScaling)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
