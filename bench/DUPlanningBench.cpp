// Planning a transaction orders its DUs by their dependencies and finds every DU that
// depends on a changed DU. Measure both on 10,000 generated DUs, each requiring about 3
// earlier ones (so every DU depends, directly or not, on the first), with the models in a
// DU index as a processed install state holds them, each beside a plain baseline over the
// same DUs in the same run:
// - "DependencyGraphVsKahn": BuildDUDependencyGraph with its strongly-connected-components
//   order, beside a plain Kahn topological sort whose graph is read from the same index
//   (each DU's required DUs looked up in the bitness the DU asks for, vertices by their
//   ResolvedID text in a hash map); "ratio" is the graph's time over Kahn's;
// - "ReachableNamesVsBreadthFirst": Graph::CollectReachableNames of the first DU in the
//   component graph (the DU every other depends on, so all 10,000 names), beside a plain
//   breadth-first walk of the same graph's vertices collecting their names; "ratio" is
//   the collection's time over the walk's.
// Each side takes its fastest of several runs; the target is a ratio of at most 10 each.
#include "SmokeRun.h"
#include "bench/support/Timing.h"
#include "model/DUMapIndex.h"
#include "model/IDeploymentUnit.h"
#include "support/model/ModelBuilder.h"
#include "velmora/sequencing/DUActivationLookups.h"
#include "velmora/sequencing/DUDependencyGraph.h"
#include "velmora/sequencing/DUSequencer.h"
#include "velmora/sequencing/Graph.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <deque>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
const int DUCount = benchsupport::Sized(10000, 100);
constexpr int Edges = 3;
const int Runs = benchsupport::Sized(5, 1);

std::wstring CoreId(int index)
{
    return L"plan.du" + std::to_wstring(index);
}

/// The DUs in a DU index, and their revisions as a processed state lists them.
struct Planning
{
    Planning()
    {
        std::mt19937 dice(7);
        std::vector<boost::shared_ptr<InstallModel::DeploymentUnit>> dus;
        for (int i = 0; i < DUCount; ++i)
        {
            testsupport::DUBuilder du(CoreId(i) + L"-1.0-core-nu,1");
            std::set<int> required;
            while (i > 0 && static_cast<int>(required.size()) < std::min(i, Edges))
                required.insert(std::uniform_int_distribution<int>(0, i - 1)(dice));
            for (const int dependency : required)
                du.Requires(CoreId(dependency) + L"-1.0-core");
            dus.push_back(du.Build());
            ids->insert(dus.back()->getId());
        }
        index = testsupport::MakeDUIndex(dus);
    }

    boost::shared_ptr<std::set<RevisionedID>> ids = boost::make_shared<std::set<RevisionedID>>();
    boost::shared_ptr<InstallModel::DUMapIndex> index;
};

const Planning& TheDUs()
{
    static const Planning planning;
    return planning;
}

/// The plain baseline of the order: Kahn's algorithm over the same DUs and index.
std::vector<std::wstring> KahnOrder(const Planning& planning)
{
    std::unordered_map<std::wstring, int> numbers;
    std::vector<boost::shared_ptr<InstallModel::IDeploymentUnit>> dus;
    for (const RevisionedID& id : *planning.ids)
    {
        const auto du = planning.index->getDU(id);
        if (!du)
            continue;
        numbers.emplace(id.GetResolvedID().Text(), static_cast<int>(dus.size()));
        dus.push_back(du);
    }
    std::vector<std::vector<int>> dependers(dus.size());
    std::vector<int> waiting(dus.size(), 0);
    for (std::size_t i = 0; i < dus.size(); ++i)
    {
        const ObjectModel::ObjectModel objectModel = ObjectModel::FromString(dus[i]->getId().ObjectModel());
        const auto required = dus[i]->getRequiredDUs();
        for (const auto& requirement : *required)
        {
            const auto dependency = planning.index->getDUForObjectModel(requirement->getRefId(), objectModel);
            if (!dependency)
                continue;
            const auto number = numbers.find(dependency->getId().GetResolvedID().Text());
            if (number == numbers.end())
                continue;
            dependers[number->second].push_back(static_cast<int>(i));
            ++waiting[i];
        }
    }
    std::deque<int> ready;
    for (std::size_t i = 0; i < dus.size(); ++i)
        if (waiting[i] == 0)
            ready.push_back(static_cast<int>(i));
    std::vector<std::wstring> order;
    while (!ready.empty())
    {
        const int next = ready.front();
        ready.pop_front();
        order.push_back(dus[next]->getId().GetResolvedID().Text());
        for (const int depender : dependers[next])
            if (--waiting[depender] == 0)
                ready.push_back(depender);
    }
    if (order.size() != dus.size())
        throw std::runtime_error("the baseline met a cycle");
    return order;
}

/// Checks that the vertex order puts every DU after the DUs it requires.
void CheckOrder(const Graph& graph)
{
    std::unordered_map<std::wstring, std::size_t> position;
    const auto vertices = graph.GetVertices();
    for (std::size_t i = 0; i < vertices->size(); ++i)
        position[(*vertices)[i]->GetName()] = i;
    // In the component graph a vertex's children depend on it.
    for (const auto& vertex : *vertices)
        for (const Vertex* depender : vertex->GetChildren())
            if (position.at(depender->GetName()) < position.at(vertex->GetName()))
                throw std::runtime_error("a DU comes before a DU it requires");
    if (vertices->size() != static_cast<std::size_t>(DUCount) || graph.hasCycles())
        throw std::runtime_error("the graph does not hold every DU once");
}

/// The plain baseline of the reach: a breadth-first walk of the same graph.
std::vector<std::wstring> BreadthFirstNames(const Graph& graph, const std::wstring& name)
{
    const auto vertices = graph.GetVertices();
    const Vertex* start = nullptr;
    for (const auto& vertex : *vertices)
        if (vertex->GetName() == name)
        {
            start = vertex.get();
            break;
        }
    std::vector<std::wstring> names;
    if (!start)
        return names;
    std::unordered_set<const Vertex*> seen{start};
    std::deque<const Vertex*> queue{start};
    while (!queue.empty())
    {
        const Vertex* vertex = queue.front();
        queue.pop_front();
        names.push_back(vertex->GetName());
        for (const Vertex* child : vertex->GetChildren())
            if (seen.insert(child).second)
                queue.push_back(child);
    }
    return names;
}

void Report(benchmark::State& state, const char* name, double seconds, const char* baselineName,
            double baselineSeconds)
{
    state.counters["dus"] = DUCount;
    state.counters[name] = seconds * 1000.0;
    state.counters[baselineName] = baselineSeconds * 1000.0;
    state.counters["ratio"] = baselineSeconds > 0 ? seconds / baselineSeconds : 0.0;
}

void DependencyGraphVsKahn(benchmark::State& state)
{
    const Planning& planning = TheDUs();
    CheckOrder(*DUSequencer::BuildDUDependencyGraph(planning.ids, planning.index));
    const double kahnSeconds =
        benchsupport::FastestOf(Runs, [&] { benchmark::DoNotOptimize(KahnOrder(planning)); });
    const double graphSeconds = benchsupport::FastestIteration(state, [&] {
        benchmark::DoNotOptimize(DUSequencer::BuildDUDependencyGraph(planning.ids, planning.index));
    });
    Report(state, "graph_ms", graphSeconds, "kahn_ms", kahnSeconds);
}
BENCHMARK(DependencyGraphVsKahn)->UseManualTime()->Iterations(Runs)->Unit(benchmark::kMillisecond);

void ReachableNamesVsBreadthFirst(benchmark::State& state)
{
    const Planning& planning = TheDUs();
    const boost::shared_ptr<Graph> graph = DUSequencer::BuildDUDependencyGraph(planning.ids, planning.index);
    const std::wstring root = CoreId(0) + L"-1.0-core-nu";
    if (graph->CollectReachableNames(root)->size() != static_cast<std::size_t>(DUCount) ||
        BreadthFirstNames(*graph, root).size() != static_cast<std::size_t>(DUCount))
        throw std::runtime_error("not every DU depends on the first");
    const double walkSeconds =
        benchsupport::FastestOf(Runs, [&] { benchmark::DoNotOptimize(BreadthFirstNames(*graph, root)); });
    const double collectSeconds = benchsupport::FastestIteration(
        state, [&] { benchmark::DoNotOptimize(graph->CollectReachableNames(root)); });
    Report(state, "collect_ms", collectSeconds, "walk_ms", walkSeconds);
}
BENCHMARK(ReachableNamesVsBreadthFirst)->UseManualTime()->Iterations(Runs)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
