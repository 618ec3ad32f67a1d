// The feature selection key and the saved installing states are computed after every
// step of a product sequence, so both must stay linear in the size of the feature tree.
// Measure them on trees of 1,000 and 10,000 features (a complete tree of ten children
// per feature; every third feature installed, every leaf with an instance, some leaves
// to repair), read through a FeatureInfoFromEngineProvider over a BasicPropertyBank that
// answers "true" for every feature, after Refresh, against a plain pre-order walk of the
// model tree joining the same ids with ",", timed in the same iteration.
//
// "SelectionTextsVsWalk/N" reports the time per feature of each and their ratios
// ("key_ratio", "tree_ratio"). "SelectionTextsScaling" times both sizes in one
// iteration, alternating so that both start from caches the other size has just filled,
// and reports the time per feature at 10,000 over that at 1,000 ("key_scaling",
// "tree_scaling", target at most 1.5; "walk_scaling" for the walk), and each over the
// walk's ("key_scaling_over_walk", "tree_scaling_over_walk"), which stays meaningful
// when other work on the machine evicts the larger trees from the caches.
#include "bench/SmokeRun.h"
#include "bench/support/Timing.h"
#include "model/Feature.h"
#include "model/Instance.h"
#include "properties/BasicPropertyBank.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"
#include "velmora/states/FeatureUtil.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <chrono>
#include <string>
#include <vector>

namespace
{
constexpr int Branching = 10;

struct Selection
{
    boost::shared_ptr<InstallModel::Feature> modelRoot;
    boost::shared_ptr<FeatureInfo> root;
    int count;

    explicit Selection(int featureCount) : count(featureCount)
    {
        // Feature i hangs below feature (i - 1) / Branching.
        std::vector<boost::shared_ptr<InstallModel::Feature>> features;
        const auto installed = boost::make_shared<std::set<std::wstring>>();
        const auto bank = boost::make_shared<BasicPropertyBank>();
        for (int i = 0; i < count; ++i)
        {
            const auto feature = boost::make_shared<InstallModel::Feature>();
            feature->setId(L"Feature.Component." + std::to_wstring(i));
            if (i % 3 == 0)
                installed->insert(feature->getId());
            bank->setValue(L"$feature$" + feature->getId() + L"$prereqspassed", L"true");
            if (i > 0)
                features[(i - 1) / Branching]->addChildFeature(feature);
            features.push_back(feature);
        }
        for (int i = 0; i < count; ++i)
        {
            if (i * Branching + 1 >= count)
            {
                const auto instance = boost::make_shared<InstallModel::Instance>();
                instance->setId(L"Instance." + std::to_wstring(i));
                features[i]->setInstance(instance);
            }
        }
        modelRoot = features.front();

        const auto provider = boost::make_shared<FeatureInfoFromEngineProvider>();
        root = CreateRootFeatureInfo(modelRoot, installed, provider, true, false);
        provider->Refresh(root);
        provider->SetPropertyProvider(bank);
        // Repair every seventh installed leaf.
        FeatureIdMap nodes;
        BuildFeatureIdMap(root, nodes);
        for (int i = 0; i < count; i += 21)
        {
            const auto& node = nodes[L"feature.component." + std::to_wstring(i)];
            if (node->GetInstance())
                node->SetInstallingState(InstallingState::Repair);
        }
    }
};

void Walk(const boost::shared_ptr<InstallModel::IFeature>& feature, std::wstring& ids)
{
    if (!ids.empty())
        ids += L",";
    ids += feature->getId();
    const auto children = feature->getChildFeatures();
    for (const auto& child : *children)
        Walk(child, ids);
}

struct Times
{
    double key = 0;
    double tree = 0;
    double walk = 0;

    Times& operator+=(const Times& other)
    {
        key += other.key;
        tree += other.tree;
        walk += other.walk;
        return *this;
    }
};

Times TimeOnce(const Selection& selection)
{
    const auto start = std::chrono::steady_clock::now();
    std::wstring key = GetFeatureSelectionKey(selection.root);
    const auto afterKey = std::chrono::steady_clock::now();
    std::wstring saved = FeatureTreeToString(selection.root);
    const auto afterTree = std::chrono::steady_clock::now();
    std::wstring ids;
    Walk(selection.modelRoot, ids);
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(key);
    benchmark::DoNotOptimize(saved);
    benchmark::DoNotOptimize(ids);
    return {benchsupport::Seconds(afterKey - start), benchsupport::Seconds(afterTree - afterKey),
            benchsupport::Seconds(end - afterTree)};
}

void BM_SelectionTextsVsWalk(benchmark::State& state)
{
    const Selection selection(static_cast<int>(state.range(0)));
    TimeOnce(selection);
    Times total;
    for (auto _ : state)
    {
        const Times times = TimeOnce(selection);
        total += times;
        state.SetIterationTime(times.key + times.tree);
    }
    const double features = static_cast<double>(state.iterations()) * selection.count;
    state.counters["key_ns_per_feature"] = total.key * 1e9 / features;
    state.counters["tree_ns_per_feature"] = total.tree * 1e9 / features;
    state.counters["walk_ns_per_feature"] = total.walk * 1e9 / features;
    state.counters["key_ratio"] = total.walk > 0 ? total.key / total.walk : 0;
    state.counters["tree_ratio"] = total.walk > 0 ? total.tree / total.walk : 0;
}

void BM_SelectionTextsScaling(benchmark::State& state)
{
    const Selection small(1000);
    const Selection large(benchsupport::Sized(10000, 2000));
    TimeOnce(small);
    TimeOnce(large);
    Times smallTotal;
    Times largeTotal;
    for (auto _ : state)
    {
        smallTotal += TimeOnce(small);
        const Times largeTimes = TimeOnce(large);
        largeTotal += largeTimes;
        state.SetIterationTime(largeTimes.key + largeTimes.tree);
    }
    const auto scaling = [&](double smallTime, double largeTime) {
        return smallTime > 0 ? (largeTime / large.count) / (smallTime / small.count) : 0;
    };
    state.counters["key_scaling"] = scaling(smallTotal.key, largeTotal.key);
    state.counters["tree_scaling"] = scaling(smallTotal.tree, largeTotal.tree);
    state.counters["walk_scaling"] = scaling(smallTotal.walk, largeTotal.walk);
    // On a loaded machine the larger trees fall out of the caches and every per-feature
    // cost grows, the plain walk's too; these read the growth beyond the walk's.
    const double walkScaling = scaling(smallTotal.walk, largeTotal.walk);
    state.counters["key_scaling_over_walk"] =
        walkScaling > 0 ? scaling(smallTotal.key, largeTotal.key) / walkScaling : 0;
    state.counters["tree_scaling_over_walk"] =
        walkScaling > 0 ? scaling(smallTotal.tree, largeTotal.tree) / walkScaling : 0;
}
} // namespace

BENCHMARK(BM_SelectionTextsVsWalk)
    ->Arg(1000)
    ->Arg(benchsupport::Sized(10000, 2000))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectionTextsScaling)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
