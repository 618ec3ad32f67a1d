// The last uninstall removes the install-data folder with DeleteEngineTempFolders: its
// DU cache is moved into the scratch folder and removed, the engine copy moved to the
// temporary folder and its deletion scheduled in the registry store. Measure it on a
// root whose cache holds 2,000 small files (20 DU folders of 100 files) against
// `rm -rf` of an identical root, both timed in the same iteration. The "ratio" counter
// is our time over rm's; the target is at most 1.5. Ours also closes the manifests and
// writes the RunOnce value (one committed write of the registry store); rm pays for
// starting a process.
#include "SmokeRun.h"
#include "bench/support/Commands.h"
#include "bench/support/Timing.h"
#include "bench/support/Workspace.h"
#include "platform/IRegistryStore.h"
#include "setuplib/Registry.h"
#include "setuplib/StringConversion.h"
#include "velmora/main/EngineRemoval.h"

#include <Poco/File.h>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace
{
const int DUFolders = benchsupport::Sized(20, 2);
const int FilesPerDU = benchsupport::Sized(100, 10);

/// Makes the workspace the temporary folder and the registry store's folder of the run:
/// nothing of the run reaches the user's own temporary folder or registry store.
void RedirectMachineFolders(const benchsupport::Workspace& space)
{
    Poco::File(space.Path("tmp")).createDirectories();
    Poco::File(space.Path("registry")).createDirectories();
    setenv("TMPDIR", space.Path("tmp").c_str(), 1);
    setenv("VELMORA_REGISTRY_DIR", space.Path("registry").c_str(), 1);
}

/// An install root as the last uninstall leaves it.
void MakeRoot(const benchsupport::Workspace& space, const std::string& relative)
{
    const std::string data = space.Path(relative) + "/InstallData/";
    for (int du = 0; du < DUFolders; ++du)
    {
        const std::string folder = data + "InstallCache/du" + std::to_string(du) + "/1";
        Poco::File(folder).createDirectories();
        for (int file = 0; file < FilesPerDU; ++file)
            std::ofstream(folder + "/file" + std::to_string(file) + ".xml")
                << "<entry du=\"" << du << "\" file=\"" << file << "\">cached install file</entry>\n";
    }
    Poco::File(data + "velmora").createDirectories();
    Poco::File(data + "logs").createDirectories();
    std::ofstream(data + "velmora/Velmora") << "engine";
    std::ofstream(data + "velmora/velmora.version") << "42";
    std::ofstream(data + "logs/velmora.log") << "a line\n";
    std::ofstream(data + "inventory.txt") << "app 1.0\r\n";
    std::ofstream(space.Path(relative) + "/setup") << "launcher";
}

double TimeRemoval(const benchsupport::Workspace& space, const std::string& root)
{
    const double seconds = benchsupport::Time(
        [&] { SetupPathUtil::DeleteEngineTempFolders(ToWideString(space.Path(root) + "/")); });
    if (Poco::File(space.Path(root + "/InstallData")).exists())
        throw std::runtime_error("DeleteEngineTempFolders left the install-data folder");
    return seconds;
}

void BM_DeleteEngineTempFolders(benchmark::State& state)
{
    const benchsupport::Workspace space;
    RedirectMachineFolders(space);
    benchsupport::PairedTimes times;
    for (auto _ : state)
    {
        space.Remove("ours");
        space.Remove("theirs");
        space.Remove("tmp/velmora.temp");
        Platform::GetRegistryStore()->DeleteKey(HKEY_LOCAL_MACHINE, RunOnceRegistryKey);
        MakeRoot(space, "ours");
        MakeRoot(space, "theirs");
        const double baseline = benchsupport::TimeCommand(
            "rm", {"-rf", space.Path("theirs/InstallData"), space.Path("theirs/setup")});
        times.Add(state, TimeRemoval(space, "ours"), baseline);
    }
    times.ReportMeans(state, "ours_ms", "rm_rf_ms", 1e3);
    state.counters["ratio"] = times.Ratio();
}
BENCHMARK(BM_DeleteEngineTempFolders)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsupport::Sized(10, 1));

} // namespace

BENCHMARK_MAIN();
