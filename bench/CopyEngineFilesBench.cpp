// An engine update copies the running engine into the install root's engine copy with
// CopyEngineFiles. Measure it on an engine folder of 2,000 files (20 folders of 100
// files of about 100 bytes) against `cp -a` of the same folder, both into an install root
// that holds no engine copy yet. Our copy also copies the launcher, flushes each file
// and folder of the copy before it is renamed into place (so that a system crash cannot
// publish an engine of empty files) and flushes the install-data folder after the
// rename; cp -a flushes nothing. Each side is timed from a flushed file system, and the
// baseline is cp -a followed by the same flushes of its copy (FlushFolderTree): each
// side then pays for making its own copy durable. Both run in every iteration, taking
// turns going first; "ratio" is the median of the iterations' ratios (ours over cp's), at
// most 1.5.
#include "SmokeRun.h"
#include "bench/support/Commands.h"
#include "bench/support/Timing.h"
#include "bench/support/Workspace.h"
#include "setuplib/EntrySteps.h"
#include "setuplib/StringConversion.h"
#include "velmora/main/EngineUpdate.h"

#include <Poco/File.h>
#include <benchmark/benchmark.h>
#include <fstream>
#include <stdexcept>
#include <string>

namespace
{
const int Folders = benchsupport::Sized(20, 4);
const int FilesPerFolder = benchsupport::Sized(100, 10);

/// The install media: the launcher and the engine folder.
void WriteMedia(const benchsupport::Workspace& space)
{
    Poco::File(space.Path("media/velmora")).createDirectories();
    std::ofstream(space.Path("media/setup")) << "launcher";
    for (int folder = 0; folder < Folders; ++folder)
    {
        const std::string dir = space.Path("media/velmora/folder" + std::to_string(folder));
        Poco::File(dir).createDirectories();
        for (int file = 0; file < FilesPerFolder; ++file)
            std::ofstream(dir + "/file" + std::to_string(file) + ".so")
                << "<entry folder=\"" << folder << "\" file=\"" << file
                << "\">small payload of an engine file</entry>\n";
    }
    std::ofstream(space.Path("media/velmora/velmora.version")) << "7\n";
}

/// Our side, from a flushed file system: the engine copied into the root, its own
/// flushes included.
double TimeCopyEngineFiles(const benchsupport::Workspace& space)
{
    space.Remove("root");
    Poco::File(space.Path("root/InstallData")).createDirectories();
    benchsupport::FlushFileSystem(space.Path("media"));
    return benchsupport::Time([&] {
        if (!CopyEngineFiles(ToWideString(space.Path("media/")), ToWideString(space.Path("root/"))))
            throw std::runtime_error("CopyEngineFiles failed");
    });
}

/// The baseline, from a flushed file system: cp -a of the engine folder, then the flushes
/// our copy makes, of each of its files and folders.
double TimeCopyThenFlush(const benchsupport::Workspace& space)
{
    space.Remove("theirs");
    benchsupport::FlushFileSystem(space.Path("media"));
    return benchsupport::Time([&] {
        benchsupport::RunCommand("cp", {"-a", space.Path("media/velmora"), space.Path("theirs")});
        FlushFolderTree(ToWideString(space.Path("theirs")));
    });
}

void BM_CopyEngineFiles(benchmark::State& state)
{
    const benchsupport::Workspace space;
    WriteMedia(space);
    const benchsupport::PairedTimes times = benchsupport::RunPaired(
        state, [&] { return TimeCopyEngineFiles(space); }, [&] { return TimeCopyThenFlush(space); });
    times.ReportMeans(state, "ours_ms", "cp_a_sync_ms", 1e3);
    state.counters["ratio"] = times.MedianRatio();
}
BENCHMARK(BM_CopyEngineFiles)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsupport::Sized(10, 1));
} // namespace

BENCHMARK_MAIN();
