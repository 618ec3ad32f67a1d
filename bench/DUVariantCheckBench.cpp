// The installation compares the 32-bit and 64-bit variants of every DU the target state
// holds in both (Check32And64BitDUVariants). Measure it over 500 DUs with both variants,
// each declaring 10 properties, 5 actions and nested sequences, against loading the same
// 1,000 seeds through a fresh model manager in the same iteration: the comparison reads
// only what the load built, so the "ratio" counter (ours over the load) is to stay at
// most 1.
#include "SmokeRun.h"
#include "bench/support/Timing.h"
#include "bench/support/Workspace.h"
#include "model/IDeploymentUnit.h"
#include "model/InstallModelManager.h"
#include "setuplib/StringConversion.h"
#include "support/model/IndexedProcessedState.h"
#include "velmora/main/VelmoraValidation.h"

#include <Poco/File.h>
#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Each DU is written as two seeds, so a full run loads 1,000 folders and a smoke run 40.
const int DUCount = benchsupport::Sized(500, 20);

// Returns the seed text of one variant. Only the id depends on the arguments: DU 7 gives
// du7-1.0-core-32 and du7-1.0-core-64, and the rest is identical. The benchmark relies on this,
// since it throws when the variants do not match.
std::string Seed(int du, const std::string& objectModel)
{
    std::string seed = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<duseed>\n  <deploymentUnit id=\"du" +
                       std::to_string(du) + "-1.0-core-" + objectModel +
                       "\" revision=\"1\" schemaVersion=\"4\" activation=\"default\" sizeInCache=\"0\">\n"
                       "    <requiredDeploymentUnit ref=\"base-1.0-core\"/>\n  </deploymentUnit>\n";
    // The sequences below refer to action0 to action3 by id, so this loop must declare at least
    // four actions.
    for (int action = 0; action < 5; ++action)
        seed += "  <actionDeclaration id=\"action" + std::to_string(action) +
                "\"><source name=\"VelmoraTestActions\" type=\"sharedlib\"><execute entryPoint=\"Succeed\"/>"
                "</source></actionDeclaration>\n";
    seed += "  <properties>\n";
    for (int property = 0; property < 10; ++property)
        seed += "    <propertyDeclaration id=\"Property" + std::to_string(property) +
                "\" hidden=\"false\" isMutable=\"true\" defaultValue=\"value " + std::to_string(property) +
                "\"/>\n";
    seed += "  </properties>\n  <install>\n";
    // Each step holds an action and an inner sequence with its own action, so the comparison has
    // nested content to descend into.
    for (int sequence = 0; sequence < 4; ++sequence)
        seed += "    <actionSequenceDeclaration id=\"step" + std::to_string(sequence) +
                "\"><action id=\"action0\"/><actionSequenceDeclaration id=\"inner" +
                std::to_string(sequence) +
                "\" after=\"x\"><action "
                "id=\"action1\"/></actionSequenceDeclaration></actionSequenceDeclaration>\n";
    // The reference to step0 needs the loop above to declare that sequence.
    seed += "    <actionSequence ref=\"step0\"><action id=\"action2\"/></actionSequence>\n  </install>\n"
            "  <uninstall><actionSequenceDeclaration id=\"removal\"><action id=\"action3\"/>"
            "</actionSequenceDeclaration></uninstall>\n</duseed>\n";
    return seed;
}

/// Both variants of every DU, each in a folder of its own; the folders.
std::vector<std::wstring> WriteDUFolders(const benchsupport::Workspace& space)
{
    std::vector<std::wstring> folders;
    for (int du = 0; du < DUCount; ++du)
    {
        // The folder path ends in a slash because the file names are appended to it directly.
        for (const char* objectModel : {"32", "64"})
        {
            const std::string folder = space.Path("du" + std::to_string(du) + "-" + objectModel + "/");
            // An output stream does not create missing folders, so this has to come first.
            Poco::File(folder).createDirectories();
            // The unnamed stream is closed at the end of the statement, so the seed is fully
            // written before anything loads it.
            std::ofstream(folder + "seed.xml") << Seed(du, objectModel);
            std::ofstream(folder + "assemblylist.xml")
                << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<assembly/>\n";
            folders.push_back(ToWideString(folder));
        }
    }
    return folders;
}

// Writes the folders once, then in each iteration times the load and the comparison of what it
// loaded. Checks and setup stay outside both timings.
void BM_Check32And64BitDUVariants(benchmark::State& state)
{
    const benchsupport::Workspace space;
    const std::vector<std::wstring> folders = WriteDUFolders(space);
    benchsupport::PairedTimes times;
    for (auto _ : state)
    {
        // A manager made inside the loop carries no models over from an earlier iteration, which
        // would make the baseline too cheap.
        InstallModelManager manager;
        std::vector<boost::shared_ptr<InstallModel::IDeploymentUnit>> dus;
        // The load must run first: it fills the list that the comparison's target state is built
        // from.
        const double baseline = benchsupport::Time([&] {
            for (const std::wstring& folder : folders)
                dus.push_back(manager.GetDUModelForFolder(folder, false));
        });
        for (const auto& du : dus)
        {
            if (!du)
                throw std::runtime_error("a seed did not load");
        }

        // Built between the two timed parts, so its cost counts towards neither side.
        const auto target = boost::make_shared<testsupport::IndexedProcessedState>(dus);
        bool match = false;
        const double ours = benchsupport::Time([&] { match = Check32And64BitDUVariants(target); });
        // A mismatch could end the comparison early and make its time meaningless, so the run
        // stops.
        if (!match)
            throw std::runtime_error("the variants were expected to match");
        times.Add(state, ours, baseline);
    }
    // The factor 1e3 turns seconds into milliseconds.
    times.ReportMeans(state, "ours_ms", "load_ms", 1e3);
    state.counters["ratio"] = times.Ratio();
}
// The iteration count is fixed because every iteration reloads all the seeds from disk.
BENCHMARK(BM_Check32And64BitDUVariants)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsupport::Sized(5, 1));
} // namespace

BENCHMARK_MAIN();
