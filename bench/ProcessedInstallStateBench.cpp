// The processed install state resolves one revision of every DU that the enabled install
// entries reach, with the revision index, the working set and the decisions on the way.
// Measure it on a layered graph of 10,000 DUs (10 layers of 1,000, each DU requiring 3
// of the next layer, one DU on top requiring the first layer) with one product entry
// whose instance references the top DU, models served warm by a model manager with
// in-memory readers, against the plain transitive closure of the same graph
// (CollectRequiredDUIds over a DUMapIndex of the same models), both in the same run.
// "ProcessedStateVsClosure" reports both times and their "ratio" (processed state over
// closure); the target is at most 10. "ProcessedStateTwoEntries" adds a second entry
// holding every DU at a higher revision, so that every DU is decided at that revision
// and the lower one pruned; it has no target.
#include "SmokeRun.h"
#include "bench/support/Timing.h"
#include "model/DUMapIndex.h"
#include "model/IDeploymentUnit.h"
#include "model/InstallModelHelper.h"
#include "support/model/DUGraph.h"
#include "velmora/states/ProcessedInstallState.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
constexpr int Layers = 10;
const int PerLayer = benchsupport::Sized(1000, 10);
constexpr int FanOut = 3;
const int Runs = benchsupport::Sized(5, 1);

std::wstring DUName(int layer, int index)
{
    return L"l" + std::to_wstring(layer) + L"x" + std::to_wstring(index);
}

/// The DU lines of the layered graph at one revision, and the DUs an entry holds.
void AddLayers(std::vector<std::wstring>& lines, std::wstring& held, const std::wstring& revision)
{
    std::wstring top = L"top," + revision + L" requires";
    for (int index = 0; index < PerLayer; ++index)
        top += std::wstring(index == 0 ? L" " : L", ") + DUName(0, index);
    lines.push_back(top);
    held += L" top," + revision;
    for (int layer = 0; layer < Layers; ++layer)
    {
        for (int index = 0; index < PerLayer; ++index)
        {
            std::wstring line = DUName(layer, index) + L"," + revision;
            if (layer + 1 < Layers)
            {
                line += L" requires";
                for (int k = 0; k < FanOut; ++k)
                    line += std::wstring(k == 0 ? L" " : L", ") +
                            DUName(layer + 1, (index * FanOut + k) % PerLayer);
            }
            lines.push_back(line);
            held += L" " + DUName(layer, index) + L"," + revision;
        }
    }
}

/// The graph with one entry ("app", revision 1) or two (and "other", revision 2).
struct Graph
{
    explicit Graph(bool twoEntries)
    {
        std::vector<std::wstring> lines;
        std::wstring held;
        AddLayers(lines, held, L"1");
        lines.push_back(L"product app,1 holds" + held);
        lines.push_back(L"instance app core refs top");
        if (twoEntries)
        {
            std::wstring otherHeld;
            AddLayers(lines, otherHeld, L"2");
            lines.push_back(L"product other,1 holds" + otherHeld);
            lines.push_back(L"instance other core refs top");
        }
        graph.reset(new testsupport::DUGraph(lines));
    }

    std::unique_ptr<testsupport::DUGraph> graph;
};

const Graph& OneEntryGraph()
{
    static const std::unique_ptr<Graph> graph(new Graph(false));
    return *graph;
}

const Graph& TwoEntriesGraph()
{
    static const std::unique_ptr<Graph> graph(new Graph(true));
    return *graph;
}

/// The DU revisions of the processed state; checks that every DU was resolved once.
std::size_t Process(const testsupport::DUGraph& graph, std::size_t expected)
{
    const boost::shared_ptr<IProcessedInstallState> processed =
        GetProcessedInstallState(graph.State(), graph.Models(), false);
    const std::size_t resolved = processed ? processed->GetRevisionedDUIds()->size() : 0;
    if (resolved != expected)
        throw std::runtime_error("the processed state does not hold every DU once");
    return resolved;
}

/// The DU index of the graph's models at revision 1, as the closure's baseline reads it.
boost::shared_ptr<InstallModel::DUMapIndex> ClosureIndex(const testsupport::DUGraph& graph)
{
    const auto index = boost::make_shared<InstallModel::DUMapIndex>();
    std::vector<std::wstring> names{L"top"};
    for (int layer = 0; layer < Layers; ++layer)
        for (int i = 0; i < PerLayer; ++i)
            names.push_back(DUName(layer, i));
    for (const std::wstring& name : names)
        index->AddDU(graph.Models()->GetDUModelForFolder(testsupport::DUGraph::Folder(name + L",1"), true));
    return index;
}

std::size_t Closure(const boost::shared_ptr<InstallModel::IDUIndex>& index)
{
    const auto ids = boost::make_shared<RevisionedIDSet>();
    CollectRequiredDUIds(index, RefID(L"top-1.0-core"), ids, ObjectModel::nu);
    if (ids->size() != static_cast<std::size_t>(Layers * PerLayer + 1))
        throw std::runtime_error("the closure does not reach every DU");
    return ids->size();
}

// Every DU once, the top DU and the product DU of each entry.
const std::size_t OneEntryResult = Layers * PerLayer + 1 + 1;
const std::size_t TwoEntriesResult = Layers * PerLayer + 1 + 2;

void ProcessedStateVsClosure(benchmark::State& state)
{
    const Graph& graph = OneEntryGraph();
    // Warm: the models are read and the install state's lookups built before timing.
    Process(*graph.graph, OneEntryResult);
    const boost::shared_ptr<InstallModel::DUMapIndex> index = ClosureIndex(*graph.graph);
    // Both sides take their fastest run, the one least disturbed by other work.
    const double closureSeconds =
        benchsupport::FastestOf(Runs, [&] { benchmark::DoNotOptimize(Closure(index)); });
    const double processedSeconds = benchsupport::FastestIteration(
        state, [&] { benchmark::DoNotOptimize(Process(*graph.graph, OneEntryResult)); });
    state.counters["dus"] = static_cast<double>(Layers * PerLayer);
    state.counters["closure_ms"] = closureSeconds * 1000.0;
    state.counters["processed_ms"] = processedSeconds * 1000.0;
    state.counters["ratio"] = closureSeconds > 0 ? processedSeconds / closureSeconds : 0.0;
}
BENCHMARK(ProcessedStateVsClosure)->UseManualTime()->Iterations(Runs)->Unit(benchmark::kMillisecond);

void ProcessedStateTwoEntries(benchmark::State& state)
{
    const Graph& graph = TwoEntriesGraph();
    Process(*graph.graph, TwoEntriesResult);
    for (auto _ : state)
        benchmark::DoNotOptimize(Process(*graph.graph, TwoEntriesResult));
    state.counters["dus"] = static_cast<double>(2 * Layers * PerLayer);
}
BENCHMARK(ProcessedStateTwoEntries)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
