// The install cache copies DU folders as CopyOrReplaceAtomic does (in a batch whose flushes
// are made together, bench/InstallCacheBench.cpp). Measure one replacement on a tree of
// 5,000 small files (50 folders of 100 files of about 100 bytes) against `cp -a` of the
// same tree, both into a target that does not exist yet. Our copy ends by flushing each of
// its files and folders (so that a system crash cannot publish files whose data never
// reached the disk) and the folders around the rename; cp -a flushes nothing. Each side
// is timed from a flushed file system, and the baseline is cp -a followed by the same
// flushes of its tree (FlushFolderTree): each side then pays for making its own tree
// durable. Both run in every iteration, taking turns going first; "ratio" is the median
// of the iterations' ratios (ours over cp's), at most 1.1.
// Replacing an existing target adds the deletion of the old tree, which costs what
// `rm -rf` costs.
#include "SmokeRun.h"
#include "bench/support/Commands.h"
#include "bench/support/Timing.h"
#include "bench/support/Workspace.h"
#include "setuplib/AtomicFolderReplace.h"
#include "setuplib/EntrySteps.h"
#include "setuplib/StringConversion.h"

#include <Poco/File.h>
#include <benchmark/benchmark.h>
#include <fstream>
#include <stdexcept>
#include <string>

namespace
{
const int Folders = benchsupport::Sized(50, 5);
const int FilesPerFolder = benchsupport::Sized(100, 10);

/// The source tree.
void WriteSource(const benchsupport::Workspace& space)
{
    for (int folder = 0; folder < Folders; ++folder)
    {
        const std::string dir = space.Path("source/core/folder" + std::to_string(folder));
        Poco::File(dir).createDirectories();
        for (int file = 0; file < FilesPerFolder; ++file)
            std::ofstream(dir + "/file" + std::to_string(file) + ".xml")
                << "<entry folder=\"" << folder << "\" file=\"" << file
                << "\">small payload of an install file</entry>\n";
    }
}

/// Our side, from a flushed file system: the copy into target, its own flushes included.
double TimeCopyOrReplace(const benchsupport::Workspace& space, const std::string& target)
{
    space.Remove(target);
    benchsupport::FlushFileSystem(space.Path("source"));
    return benchsupport::Time([&] {
        if (!CopyOrReplaceAtomic(ToWideString(space.Path("source/core")), ToWideString(space.Path(target)),
                                 ToWideString(space.Path("scratch"))))
            throw std::runtime_error("CopyOrReplaceAtomic failed");
    });
}

/// The baseline, from a flushed file system: cp -a into target, then the flushes our copy
/// makes, of each of its files and folders.
double TimeCopyThenFlush(const benchsupport::Workspace& space, const std::string& target)
{
    space.Remove(target);
    benchsupport::FlushFileSystem(space.Path("source"));
    return benchsupport::Time([&] {
        benchsupport::RunCommand("cp", {"-a", space.Path("source/core"), space.Path(target)});
        FlushFolderTree(ToWideString(space.Path(target)));
    });
}

void BM_CopyToNewTarget(benchmark::State& state)
{
    const benchsupport::Workspace space;
    WriteSource(space);
    const benchsupport::PairedTimes times = benchsupport::RunPaired(
        state, [&] { return TimeCopyOrReplace(space, "ours"); },
        [&] { return TimeCopyThenFlush(space, "theirs"); });
    times.ReportMeans(state, "ours_ms", "cp_a_sync_ms", 1e3);
    state.counters["ratio"] = times.MedianRatio();
}
BENCHMARK(BM_CopyToNewTarget)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsupport::Sized(9, 1));

} // namespace

BENCHMARK_MAIN();
