// An engine update copies the running engine into the install root's engine copy with
// CopyEngineFiles. Measure it on an engine folder of 2,000 files (20 folders of 100
// files of about 100 bytes) against `cp -a` of the same folder, both timed in the same
// iteration into an install root that holds no engine copy yet. The "ratio" counter is
// our time over cp's; the target is at most 1.5. Our copy also copies the launcher,
// flushes the file system once before the copy is renamed into place (so that a system
// crash cannot publish an engine of empty files) and flushes the install-data folder
// after the rename; cp -a flushes nothing.
#include "SmokeRun.h"
#include "setuplib/StringConversion.h"
#include "velmora/main/InstallVelmoraUtil.h"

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
const int kFolders = benchsupport::Sized(20, 4);
const int kFilesPerFolder = benchsupport::Sized(100, 10);

/// A private folder under TMPDIR (or /tmp) holding the install media; removed at exit.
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
        Poco::File(Path("media/velmora")).createDirectories();
        std::ofstream(Path("media/setup")) << "launcher";
        for (int folder = 0; folder < kFolders; ++folder)
        {
            const std::string dir = Path("media/velmora/folder" + std::to_string(folder));
            Poco::File(dir).createDirectories();
            for (int file = 0; file < kFilesPerFolder; ++file)
                std::ofstream(dir + "/file" + std::to_string(file) + ".so")
                    << "<entry folder=\"" << folder << "\" file=\"" << file
                    << "\">small payload of an engine file</entry>\n";
        }
        std::ofstream(Path("media/velmora/velmora.version")) << "7\n";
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

double TimeCopyEngineFiles(const Workspace& space)
{
    Poco::File(space.Path("root/InstallData")).createDirectories();
    const auto start = std::chrono::steady_clock::now();
    if (!CopyEngineFiles(ToWideString(space.Path("media/")), ToWideString(space.Path("root/"))))
        throw std::runtime_error("CopyEngineFiles failed");
    return Seconds(start);
}

double TimeCpA(const Workspace& space)
{
    const auto start = std::chrono::steady_clock::now();
    Poco::ProcessHandle handle = Poco::Process::launch(
        "cp", std::vector<std::string>{"-a", space.Path("media/velmora"), space.Path("theirs")});
    if (handle.wait() != 0)
        throw std::runtime_error("cp -a failed");
    return Seconds(start);
}

void BM_CopyEngineFiles(benchmark::State& state)
{
    const Workspace space;
    double ours = 0;
    double baseline = 0;
    for (auto _ : state)
    {
        space.Remove("root");
        space.Remove("theirs");
        const double a = TimeCpA(space);
        const double b = TimeCopyEngineFiles(space);
        state.SetIterationTime(b);
        ours += b;
        baseline += a;
    }
    state.counters["ours_ms"] = benchmark::Counter(ours * 1000, benchmark::Counter::kAvgIterations);
    state.counters["cp_a_ms"] = benchmark::Counter(baseline * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = ours / baseline;
}
BENCHMARK(BM_CopyEngineFiles)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsupport::Sized(10, 1));
} // namespace

BENCHMARK_MAIN();
