// The whole state pipeline of a transaction, stage by stage, on a layered DU graph of
// 1,000, 10,000 and 100,000 DUs (10 layers, each DU requiring 3 of the next layer, one
// DU on top requiring the first layer, one product entry whose instance references the
// top DU; every DU has something to run in both root sequences). The update moves every
// 100th DU to revision 2. Each stage is paired in the same iteration with a plain
// baseline over the same graph, both timed in thread CPU time, after one untimed pass of
// every stage and baseline (none in a smoke run):
// - "processed": GetProcessedInstallState of the target, beside the transitive closure of
//   the top DU over a DUMapIndex of the same models;
// - "delta" (the update) and "delta_first" (a first install, from an empty state):
//   CalculateDelta, beside the set differences of both states' DU revisions;
// - "graph": BuildDUDependencyGraph, beside a plain Kahn sort of the same DUs;
// - "direct" (the first install) and "update": CalculateRootSequences, beside the same
//   Kahn sort.
// A size's counters are each stage's median time and its baseline's ("<stage>_ms",
// "<stage>_base_ms"), their ratio, from 10,000 DUs on the growth exponent over the size
// ten times smaller (log10 of the time ratio, "<stage>_exp" and "<stage>_base_exp"), the
// update plan over the first-install plan ("update_over_direct"), the process's peak
// resident memory so far ("peak_mb"), what the fixture held before the stages ran
// ("fixture_mb": both states with their models, and both deltas) and what the stages added
// over it ("stages_mb", the peak less the fixture). The summary after the run checks the
// targets at the largest size: every exponent at most 1.15 or no worse than its baseline's, the update plan
// at most 2 times the first-install plan, the memory the stages add at most 1 GB. The fixture is
// the benchmark's own (two sets of test-built DU models, several times what a loaded
// media's models take), so the peak is shown beside it but not judged. A smoke run uses
// 1,000 DUs and one iteration. VELMORA_BENCH_STAGES (stage names separated by commas)
// runs only those stages, for a quick look at one; the summary then checks only theirs.
#include "SmokeRun.h"
#include "bench/support/Timing.h"
#include "model/DUMapIndex.h"
#include "model/IDeploymentUnit.h"
#include "model/IInstallDelta.h"
#include "model/InstallModelHelper.h"
#include "support/model/DUGraph.h"
#include "support/model/IndexedProcessedState.h"
#include "velmora/sequencing/DUActivationLookups.h"
#include "velmora/sequencing/DUDependencyGraph.h"
#include "velmora/sequencing/DUSequencer.h"
#include "velmora/sequencing/Graph.h"
#include "velmora/states/InstallCalculator.h"
#include "velmora/states/ProcessedInstallState.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{
constexpr int Layers = 10;
constexpr int FanOut = 3;
constexpr double ExponentTarget = 1.15;
constexpr double UpdateOverDirectTarget = 2.0;
constexpr double PeakTargetMB = 1024.0;

const char* const Stages[] = {"processed", "delta", "delta_first", "graph", "direct", "update"};
constexpr int StageCount = sizeof(Stages) / sizeof(Stages[0]);

/// Whether VELMORA_BENCH_STAGES, when set, names the stage.
bool Selected(int stage)
{
    static const std::string selection = [] {
        const char* value = std::getenv("VELMORA_BENCH_STAGES");
        return value == nullptr || *value == '\0' ? std::string() : "," + std::string(value) + ",";
    }();
    return selection.empty() || selection.find("," + std::string(Stages[stage]) + ",") != std::string::npos;
}

std::wstring DUName(int layer, int index)
{
    return L"l" + std::to_wstring(layer) + L"x" + std::to_wstring(index);
}

bool Moves(int layer, int index, int perLayer)
{
    return (layer * perLayer + index) % 100 == 0;
}

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename Work> double CpuTime(Work&& work)
{
    const double start = ThreadSeconds();
    work();
    return ThreadSeconds() - start;
}

/// The resident memory now.
double ResidentMB()
{
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double PeakMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

/// The install state and models of the layered graph, every DU at revision 1 or the
/// moved ones at revision 2.
std::unique_ptr<testsupport::DUGraph> MakeGraph(int perLayer, bool moved)
{
    std::vector<std::wstring> lines;
    std::wstring held = L"product app,1 holds top,1";
    std::wstring top = L"top,1 runs requires";
    for (int index = 0; index < perLayer; ++index)
        top += std::wstring(index == 0 ? L" " : L", ") + DUName(0, index);
    lines.push_back(top);
    for (int layer = 0; layer < Layers; ++layer)
        for (int index = 0; index < perLayer; ++index)
        {
            const std::wstring revision = moved && Moves(layer, index, perLayer) ? L",2" : L",1";
            std::wstring line = DUName(layer, index) + revision + L" runs";
            if (layer + 1 < Layers)
            {
                line += L" requires";
                for (int k = 0; k < FanOut; ++k)
                    line += std::wstring(k == 0 ? L" " : L", ") +
                            DUName(layer + 1, (index * FanOut + k) % perLayer);
            }
            lines.push_back(line);
            held += L" " + DUName(layer, index) + revision;
        }
    lines.push_back(held);
    lines.push_back(L"instance app core refs top");
    return std::unique_ptr<testsupport::DUGraph>(new testsupport::DUGraph(lines));
}

boost::shared_ptr<IProcessedInstallState> Process(const testsupport::DUGraph& graph, std::size_t expected)
{
    const boost::shared_ptr<IProcessedInstallState> processed =
        GetProcessedInstallState(graph.State(), graph.Models(), false);
    if (!processed || processed->GetRevisionedDUIds()->size() != expected)
        throw std::runtime_error("the processed state does not hold every DU once");
    return processed;
}

/// The closure's baseline: the target's DU models in a plain index.
boost::shared_ptr<InstallModel::DUMapIndex> ClosureIndex(const IProcessedInstallState& state)
{
    const auto index = boost::make_shared<InstallModel::DUMapIndex>();
    const auto stateIndex = state.GetDUIndex();
    const auto ids = state.GetRevisionedDUIds();
    for (const RevisionedID& id : *ids)
        if (const auto du = stateIndex->getDU(id))
            index->AddDU(du);
    return index;
}

std::size_t Closure(const boost::shared_ptr<InstallModel::IDUIndex>& index, std::size_t expected)
{
    const auto ids = boost::make_shared<RevisionedIDSet>();
    CollectRequiredDUIds(index, RefID(L"top-1.0-core"), ids, ObjectModel::nu);
    if (ids->size() != expected)
        throw std::runtime_error("the closure does not reach every DU");
    return ids->size();
}

/// The delta's baseline: what each state holds that the other does not.
std::size_t SetDifferences(const IProcessedInstallState& current, const IProcessedInstallState& target)
{
    const auto currentIds = current.GetRevisionedDUIds();
    const auto targetIds = target.GetRevisionedDUIds();
    std::vector<RevisionedID> install;
    std::vector<RevisionedID> uninstall;
    std::set_difference(targetIds->begin(), targetIds->end(), currentIds->begin(), currentIds->end(),
                        std::back_inserter(install));
    std::set_difference(currentIds->begin(), currentIds->end(), targetIds->begin(), targetIds->end(),
                        std::back_inserter(uninstall));
    return install.size() + uninstall.size();
}

/// The baseline of the order: Kahn's algorithm over the state's DUs, each DU's required
/// DUs looked up in the bitness it asks for, vertices by ResolvedID text in a hash map.
std::size_t KahnOrder(const IProcessedInstallState& state)
{
    const auto index = state.GetDUIndex();
    std::unordered_map<std::wstring, int> numbers;
    std::vector<boost::shared_ptr<InstallModel::IDeploymentUnit>> dus;
    const auto ids = state.GetRevisionedDUIds();
    for (const RevisionedID& id : *ids)
    {
        const auto du = index->getDU(id);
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
            const auto dependency = index->getDUForObjectModel(requirement->getRefId(), objectModel);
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
    std::size_t ordered = 0;
    while (!ready.empty())
    {
        const int next = ready.front();
        ready.pop_front();
        ++ordered;
        for (const int depender : dependers[next])
            if (--waiting[depender] == 0)
                ready.push_back(depender);
    }
    if (ordered != dus.size())
        throw std::runtime_error("the baseline met a cycle");
    return ordered;
}

/// Both states of the update, the empty state of a first install and both deltas.
struct Pipeline
{
    explicit Pipeline(int perLayer_)
        : perLayer(perLayer_), dus(static_cast<std::size_t>(Layers * perLayer_ + 1)),
          current(MakeGraph(perLayer_, false)), target(MakeGraph(perLayer_, true))
    {
        // Warm: the models are read and the install states' lookups built before timing.
        currentState = Process(*current, dus + 1);
        targetState = Process(*target, dus + 1);
        emptyState = boost::make_shared<testsupport::IndexedProcessedState>(
            std::vector<boost::shared_ptr<InstallModel::IDeploymentUnit>>());
        closureIndex = ClosureIndex(*targetState);
        updateDelta = CalculateDelta(currentState, targetState, nullptr, false);
        firstDelta = CalculateDelta(emptyState, targetState, nullptr, false);
        if (updateDelta->GetDUsToInstall()->size() != dus / 100 ||
            firstDelta->GetDUsToInstall()->size() != dus + 1)
            throw std::runtime_error("the deltas are not what the graph changes");
    }

    const int perLayer;
    /// The layers' DUs and the top DU; the states add the product DU.
    const std::size_t dus;
    std::unique_ptr<testsupport::DUGraph> current;
    std::unique_ptr<testsupport::DUGraph> target;
    boost::shared_ptr<IProcessedInstallState> currentState;
    boost::shared_ptr<IProcessedInstallState> targetState;
    boost::shared_ptr<IProcessedInstallState> emptyState;
    boost::shared_ptr<InstallModel::DUMapIndex> closureIndex;
    boost::shared_ptr<IInstallDelta> updateDelta;
    boost::shared_ptr<IInstallDelta> firstDelta;
};

std::size_t Plan(const Pipeline& pipeline, bool update)
{
    const DUSequencer::CalculatedRootSequences result = DUSequencer::CalculateRootSequences(
        update ? pipeline.updateDelta : pipeline.firstDelta,
        update ? pipeline.currentState : pipeline.emptyState, pipeline.targetState, ObjectModel::_64,
        pipeline.target->Models());
    if (result.installDUIds->empty())
        throw std::runtime_error("the plan installs nothing");
    return result.installDUIds->size();
}

/// One stage's median times at one size, ours and the baseline's, in seconds.
struct StageTimes
{
    double ours = 0;
    double baseline = 0;
};

/// By size, then by stage.
std::map<int, std::vector<StageTimes>>& Results()
{
    static std::map<int, std::vector<StageTimes>> results;
    return results;
}
std::map<int, double>& Peaks()
{
    static std::map<int, double> peaks;
    return peaks;
}

/// The resident memory once a size's states, models and deltas were made.
std::map<int, double>& FixtureMBs()
{
    static std::map<int, double> fixtures;
    return fixtures;
}

double Exponent(double larger, double smaller)
{
    return larger > 0 && smaller > 0 ? std::log10(larger / smaller) : 0.0;
}

void StatePipeline(benchmark::State& state)
{
    const int dus = static_cast<int>(state.range(0));
    const Pipeline pipeline(dus / Layers);
    const double fixtureMB = ResidentMB();
    const std::size_t expected = pipeline.dus + 1;
    std::vector<std::vector<double>> ours(StageCount);
    std::vector<std::vector<double>> baselines(StageCount);
    // Every stage and baseline once, untimed, before the timed passes: the first pass
    // allocates among the holes that making the fixture left across its heap and runs
    // markedly slower than the next ones at every size, and a median over three passes
    // would still lean on it. Were it timed, the exponents would compare unlike passes.
    bool warmUp = !benchsupport::IsSmokeRun();
    const auto runStages = [&] {
        const auto pair = [&](int stage, auto&& our, auto&& baseline) {
            if (!Selected(stage))
                return;
            const double ourTime = CpuTime(our);
            const double baselineTime = CpuTime(baseline);
            if (warmUp)
                return;
            ours[stage].push_back(ourTime);
            baselines[stage].push_back(baselineTime);
        };
        pair(
            0, [&] { benchmark::DoNotOptimize(Process(*pipeline.target, expected)); },
            [&] { benchmark::DoNotOptimize(Closure(pipeline.closureIndex, pipeline.dus)); });
        pair(
            1,
            [&] {
                benchmark::DoNotOptimize(
                    CalculateDelta(pipeline.currentState, pipeline.targetState, nullptr, false));
            },
            [&] { benchmark::DoNotOptimize(SetDifferences(*pipeline.currentState, *pipeline.targetState)); });
        pair(
            2,
            [&] {
                benchmark::DoNotOptimize(
                    CalculateDelta(pipeline.emptyState, pipeline.targetState, nullptr, false));
            },
            [&] { benchmark::DoNotOptimize(SetDifferences(*pipeline.emptyState, *pipeline.targetState)); });
        pair(
            3,
            [&] {
                benchmark::DoNotOptimize(DUSequencer::BuildDUDependencyGraph(
                    pipeline.targetState->GetRevisionedDUIds(), pipeline.targetState->GetDUIndex()));
            },
            [&] { benchmark::DoNotOptimize(KahnOrder(*pipeline.targetState)); });
        pair(
            4, [&] { benchmark::DoNotOptimize(Plan(pipeline, false)); },
            [&] { benchmark::DoNotOptimize(KahnOrder(*pipeline.targetState)); });
        pair(
            5, [&] { benchmark::DoNotOptimize(Plan(pipeline, true)); },
            [&] { benchmark::DoNotOptimize(KahnOrder(*pipeline.targetState)); });
    };
    if (warmUp)
    {
        runStages();
        warmUp = false;
    }
    for (auto _ : state)
    {
        runStages();
        double total = 0;
        for (int stage = 0; stage < StageCount; ++stage)
            if (!ours[stage].empty())
                total += ours[stage].back();
        state.SetIterationTime(total);
    }

    std::vector<StageTimes>& times = Results()[dus];
    times.assign(StageCount, StageTimes());
    const auto smaller = Results().find(dus / 10);
    state.counters["dus"] = dus;
    for (int stage = 0; stage < StageCount; ++stage)
    {
        if (!Selected(stage))
            continue;
        times[stage].ours = benchsupport::Median(ours[stage]);
        times[stage].baseline = benchsupport::Median(baselines[stage]);
        const std::string name = Stages[stage];
        state.counters[name + "_ms"] = times[stage].ours * 1e3;
        state.counters[name + "_base_ms"] = times[stage].baseline * 1e3;
        state.counters[name + "_ratio"] =
            times[stage].baseline > 0 ? times[stage].ours / times[stage].baseline : 0.0;
        if (smaller != Results().end())
        {
            state.counters[name + "_exp"] = Exponent(times[stage].ours, smaller->second[stage].ours);
            state.counters[name + "_base_exp"] =
                Exponent(times[stage].baseline, smaller->second[stage].baseline);
        }
    }
    state.counters["update_over_direct"] = times[4].ours > 0 ? times[5].ours / times[4].ours : 0.0;
    Peaks()[dus] = PeakMB();
    state.counters["peak_mb"] = Peaks()[dus];
    state.counters["fixture_mb"] = fixtureMB;
    state.counters["stages_mb"] = Peaks()[dus] - fixtureMB;
    FixtureMBs()[dus] = fixtureMB;
}

void Register()
{
    benchmark::RegisterBenchmark("StatePipeline", StatePipeline)
        ->Arg(1000)
        ->Iterations(benchsupport::Sized(5, 1))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    if (benchsupport::IsSmokeRun())
        return;
    benchmark::RegisterBenchmark("StatePipeline", StatePipeline)
        ->Arg(10000)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    // Three passes at the largest size too: one pass there moves by a third between runs
    // on a shared machine, and every exponent and the plans' ratio read it.
    benchmark::RegisterBenchmark("StatePipeline", StatePipeline)
        ->Arg(100000)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

/// The table of every size measured, and the targets checked at the largest.
void Summarize()
{
    const auto& results = Results();
    if (results.empty())
        return;
    std::printf("\nstage         ");
    for (const auto& size : results)
        std::printf("  %8d DUs (base)   ", size.first);
    std::printf("  exponent (base)\n");
    const int largest = results.rbegin()->first;
    const auto smaller = results.find(largest / 10);
    for (int stage = 0; stage < StageCount; ++stage)
    {
        if (!Selected(stage))
            continue;
        std::printf("%-14s", Stages[stage]);
        for (const auto& size : results)
            std::printf("  %9.1f ms (%8.1f)", size.second[stage].ours * 1e3,
                        size.second[stage].baseline * 1e3);
        if (smaller != results.end())
        {
            const double exponent = Exponent(results.at(largest)[stage].ours, smaller->second[stage].ours);
            const double baseExponent =
                Exponent(results.at(largest)[stage].baseline, smaller->second[stage].baseline);
            const bool stageMet = exponent <= ExponentTarget || exponent <= baseExponent;
            std::printf("  %.2f (%.2f) %s", exponent, baseExponent, stageMet ? "met" : "MISSED");
        }
        std::printf("\n");
    }
    const std::vector<StageTimes>& top = results.at(largest);
    const double updateOverDirect = top[4].ours > 0 ? top[5].ours / top[4].ours : 0.0;
    const double peak = Peaks().at(largest);
    const double fixture = FixtureMBs().at(largest);
    const double stages = peak - fixture;
    if (Selected(4) && Selected(5))
        std::printf("update plan over first-install plan at %d DUs: %.2f (at most %.1f) %s\n", largest,
                    updateOverDirect, UpdateOverDirectTarget,
                    updateOverDirect <= UpdateOverDirectTarget ? "met" : "MISSED");
    std::printf("memory the stages add at %d DUs: %.0f MB (at most %.0f) %s; peak resident %.0f MB, of "
                "which %.0f MB held by the states, their models and the deltas before the stages ran\n",
                largest, stages, PeakTargetMB, stages <= PeakTargetMB ? "met" : "MISSED", peak, fixture);
    if (smaller == results.end())
        std::printf("(one size only: no exponents)\n");
}
} // namespace

int main(int argc, char** argv)
{
    Register();
    const int status = benchsupport::RunBenchmarks(argc, argv);
    if (status == 0)
        Summarize();
    return status;
}
