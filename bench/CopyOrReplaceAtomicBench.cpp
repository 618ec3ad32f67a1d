// The install cache copies DU folders as CopyOrReplaceAtomic does (in a batch with one flush
// for all, bench/InstallCacheBench.cpp). Measure one replacement on a tree of 5,000 small
// files (50 folders of 100 files of about 100 bytes) against `cp -a` of the same tree, both
// timed in the same iteration into a target that does not exist yet. The "ratio" counter
// is our time over cp's; the target is at most 1.5. Our copy pays for one flush of the
// file system before the copy is renamed into place (so that a system crash cannot
// publish files whose data never reached the disk) and for the folder flushes after the
// rename; cp -a flushes nothing. A release build measured 1.1 to 1.2 (a debug build about
// 1.5). Replacing an existing target adds the deletion of the old tree, which costs what
// `rm -rf` costs.
#include "SmokeRun.h"
#include "bench/support/Commands.h"
#include "bench/support/Timing.h"
#include "bench/support/Workspace.h"
#include "setuplib/FileSystemUtils.h"
#include "setuplib/StringConversion.h"

#include <Poco/File.h>
#include <benchmark/benchmark.h>
#include <fstream>
#include <stdexcept>
#include <string>

namespace
{
const int kFolders = benchsupport::Sized(50, 5);
const int kFilesPerFolder = benchsupport::Sized(100, 10);

/// The source tree.
void WriteSource(const benchsupport::Workspace& space)
{
    for (int folder = 0; folder < kFolders; ++folder)
    {
        const std::string dir = space.Path("source/core/folder" + std::to_string(folder));
        Poco::File(dir).createDirectories();
        for (int file = 0; file < kFilesPerFolder; ++file)
            std::ofstream(dir + "/file" + std::to_string(file) + ".xml")
                << "<entry folder=\"" << folder << "\" file=\"" << file
                << "\">small payload of an install file</entry>\n";
    }
}

double TimeCopyOrReplace(const benchsupport::Workspace& space, const std::string& target)
{
    return benchsupport::Time([&] {
        if (!CopyOrReplaceAtomic(ToWideString(space.Path("source/core")), ToWideString(space.Path(target)),
                                 ToWideString(space.Path("scratch"))))
            throw std::runtime_error("CopyOrReplaceAtomic failed");
    });
}

void BM_CopyToNewTarget(benchmark::State& state)
{
    const benchsupport::Workspace space;
    WriteSource(space);
    benchsupport::PairedTimes times;
    for (auto _ : state)
    {
        space.Remove("ours");
        space.Remove("theirs");
        const double baseline =
            benchsupport::TimeCommand("cp", {"-a", space.Path("source/core"), space.Path("theirs")});
        times.Add(state, TimeCopyOrReplace(space, "ours"), baseline);
    }
    times.ReportMeans(state, "ours_ms", "cp_a_ms", 1e3);
    state.counters["ratio"] = times.Ratio();
}
BENCHMARK(BM_CopyToNewTarget)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsupport::Sized(5, 1));

} // namespace

BENCHMARK_MAIN();
