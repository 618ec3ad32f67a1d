// An engine update copies the running engine into the install root's engine copy with
// CopyEngineFiles. Measure it on an engine folder of 2,000 files (20 folders of 100
// files of about 100 bytes) against `cp -a` of the same folder, both timed in the same
// iteration into an install root that holds no engine copy yet. The "ratio" counter is
// our time over cp's; the target is at most 1.5. Our copy also copies the launcher,
// flushes the file system once before the copy is renamed into place (so that a system
// crash cannot publish an engine of empty files) and flushes the install-data folder
// after the rename; cp -a flushes nothing.
#include "SmokeRun.h"
#include "bench/support/Commands.h"
#include "bench/support/Timing.h"
#include "bench/support/Workspace.h"
#include "setuplib/StringConversion.h"
#include "velmora/main/InstalledEngine.h"

#include <Poco/File.h>
#include <benchmark/benchmark.h>
#include <fstream>
#include <stdexcept>
#include <string>

namespace
{
const int kFolders = benchsupport::Sized(20, 4);
const int kFilesPerFolder = benchsupport::Sized(100, 10);

/// The install media: the launcher and the engine folder.
void WriteMedia(const benchsupport::Workspace& space)
{
    Poco::File(space.Path("media/velmora")).createDirectories();
    std::ofstream(space.Path("media/setup")) << "launcher";
    for (int folder = 0; folder < kFolders; ++folder)
    {
        const std::string dir = space.Path("media/velmora/folder" + std::to_string(folder));
        Poco::File(dir).createDirectories();
        for (int file = 0; file < kFilesPerFolder; ++file)
            std::ofstream(dir + "/file" + std::to_string(file) + ".so")
                << "<entry folder=\"" << folder << "\" file=\"" << file
                << "\">small payload of an engine file</entry>\n";
    }
    std::ofstream(space.Path("media/velmora/velmora.version")) << "7\n";
}

double TimeCopyEngineFiles(const benchsupport::Workspace& space)
{
    Poco::File(space.Path("root/InstallData")).createDirectories();
    return benchsupport::Time([&] {
        if (!CopyEngineFiles(ToWideString(space.Path("media/")), ToWideString(space.Path("root/"))))
            throw std::runtime_error("CopyEngineFiles failed");
    });
}

void BM_CopyEngineFiles(benchmark::State& state)
{
    const benchsupport::Workspace space;
    WriteMedia(space);
    benchsupport::PairedTimes times;
    for (auto _ : state)
    {
        space.Remove("root");
        space.Remove("theirs");
        const double baseline =
            benchsupport::TimeCommand("cp", {"-a", space.Path("media/velmora"), space.Path("theirs")});
        times.Add(state, TimeCopyEngineFiles(space), baseline);
    }
    times.ReportMeans(state, "ours_ms", "cp_a_ms", 1e3);
    state.counters["ratio"] = times.Ratio();
}
BENCHMARK(BM_CopyEngineFiles)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsupport::Sized(10, 1));
} // namespace

BENCHMARK_MAIN();
