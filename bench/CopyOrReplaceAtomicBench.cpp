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
#include "setuplib/FileSystemUtils.h"
#include "setuplib/StringConversion.h"

#include <Poco/File.h>
#include <Poco/Process.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
const int kFolders = benchsupport::Sized(50, 5);
const int kFilesPerFolder = benchsupport::Sized(100, 10);

/// A private folder under TMPDIR (or /tmp) holding the source tree; removed at exit.
class Workspace
{
  public:
    Workspace()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create " + pattern);
        m_root = pattern;
        for (int folder = 0; folder < kFolders; ++folder)
        {
            const std::string dir = m_root + "/source/core/folder" + std::to_string(folder);
            Poco::File(dir).createDirectories();
            for (int file = 0; file < kFilesPerFolder; ++file)
                std::ofstream(dir + "/file" + std::to_string(file) + ".xml")
                    << "<entry folder=\"" << folder << "\" file=\"" << file
                    << "\">small payload of an install file</entry>\n";
        }
    }
    ~Workspace()
    {
        Remove("");
    }

    std::string Path(const std::string& relative) const
    {
        return m_root + "/" + relative;
    }

    void Remove(const std::string& relative) const
    {
        Poco::File file(relative.empty() ? m_root : Path(relative));
        if (file.exists())
            file.remove(true);
    }

  private:
    std::string m_root;
};

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double TimeCopyOrReplace(const Workspace& space, const std::string& target)
{
    const auto start = std::chrono::steady_clock::now();
    if (!CopyOrReplaceAtomic(ToWideString(space.Path("source/core")), ToWideString(space.Path(target)),
                             ToWideString(space.Path("scratch"))))
        throw std::runtime_error("CopyOrReplaceAtomic failed");
    return Seconds(start);
}

double TimeCpA(const Workspace& space, const std::string& target)
{
    const auto start = std::chrono::steady_clock::now();
    Poco::ProcessHandle handle = Poco::Process::launch(
        "cp", std::vector<std::string>{"-a", space.Path("source/core"), space.Path(target)});
    if (handle.wait() != 0)
        throw std::runtime_error("cp -a failed");
    return Seconds(start);
}

void RecordRatio(benchmark::State& state, double ours, double baseline)
{
    state.counters["ours_ms"] = benchmark::Counter(ours * 1000, benchmark::Counter::kAvgIterations);
    state.counters["cp_a_ms"] = benchmark::Counter(baseline * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = ours / baseline;
}

void BM_CopyToNewTarget(benchmark::State& state)
{
    const Workspace space;
    double ours = 0;
    double baseline = 0;
    for (auto _ : state)
    {
        space.Remove("ours");
        space.Remove("theirs");
        const double a = TimeCpA(space, "theirs");
        const double b = TimeCopyOrReplace(space, "ours");
        state.SetIterationTime(b);
        ours += b;
        baseline += a;
    }
    RecordRatio(state, ours, baseline);
}
BENCHMARK(BM_CopyToNewTarget)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsupport::Sized(5, 1));

} // namespace

BENCHMARK_MAIN();
