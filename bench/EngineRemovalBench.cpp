// The last uninstall removes the install-data folder with DeleteEngineTempFolders: its
// DU cache is moved into the scratch folder and removed, the engine copy moved to the
// temporary folder and its deletion scheduled in the registry store. Measure it on a
// root whose cache holds 2,000 small files (20 DU folders of 100 files) against
// `rm -rf` of an identical root, both timed in the same iteration. The "ratio" counter
// is our time over rm's; the target is at most 1.5. Ours also closes the manifests and
// writes the RunOnce value (one committed write of the registry store); rm pays for
// starting a process.
#include "SmokeRun.h"
#include "platform/IRegistryStore.h"
#include "setuplib/Registry.h"
#include "setuplib/StringConversion.h"
#include "velmora/main/SetupPathUtil.h"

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
const int kDUFolders = benchsupport::Sized(20, 2);
const int kFilesPerDU = benchsupport::Sized(100, 10);

/// A private folder under TMPDIR (or /tmp) that becomes the temporary folder and the
/// registry store's folder of the run; removed at exit.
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
        Poco::File(Path("tmp")).createDirectories();
        Poco::File(Path("registry")).createDirectories();
        // Nothing of the run reaches the user's own temporary folder or registry store.
        setenv("TMPDIR", Path("tmp").c_str(), 1);
        setenv("VELMORA_REGISTRY_DIR", Path("registry").c_str(), 1);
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

    /// An install root as the last uninstall leaves it.
    void MakeRoot(const std::string& relative) const
    {
        const std::string data = Path(relative) + "/InstallData/";
        for (int du = 0; du < kDUFolders; ++du)
        {
            const std::string folder = data + "InstallCache/du" + std::to_string(du) + "/1";
            Poco::File(folder).createDirectories();
            for (int file = 0; file < kFilesPerDU; ++file)
                std::ofstream(folder + "/file" + std::to_string(file) + ".xml")
                    << "<entry du=\"" << du << "\" file=\"" << file << "\">cached install file</entry>\n";
        }
        Poco::File(data + "velmora").createDirectories();
        Poco::File(data + "logs").createDirectories();
        std::ofstream(data + "velmora/Velmora") << "engine";
        std::ofstream(data + "velmora/velmora.version") << "42";
        std::ofstream(data + "logs/velmora.log") << "a line\n";
        std::ofstream(data + "inventory.txt") << "app 1.0\r\n";
        std::ofstream(Path(relative) + "/setup") << "launcher";
    }

  private:
    std::string m_root;
};

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double TimeRmRf(const Workspace& space, const std::string& root)
{
    const auto start = std::chrono::steady_clock::now();
    Poco::ProcessHandle handle =
        Poco::Process::launch("rm", std::vector<std::string>{"-rf", space.Path(root + "/InstallData"),
                                                             space.Path(root + "/setup")});
    if (handle.wait() != 0)
        throw std::runtime_error("rm -rf failed");
    return Seconds(start);
}

double TimeRemoval(const Workspace& space, const std::string& root)
{
    const auto start = std::chrono::steady_clock::now();
    SetupPathUtil::DeleteEngineTempFolders(ToWideString(space.Path(root) + "/"));
    const double seconds = Seconds(start);
    if (Poco::File(space.Path(root + "/InstallData")).exists())
        throw std::runtime_error("DeleteEngineTempFolders left the install-data folder");
    return seconds;
}

void BM_DeleteEngineTempFolders(benchmark::State& state)
{
    const Workspace space;
    double ours = 0;
    double baseline = 0;
    for (auto _ : state)
    {
        space.Remove("ours");
        space.Remove("theirs");
        space.Remove("tmp/velmora.temp");
        Platform::GetRegistryStore()->DeleteKey(HKEY_LOCAL_MACHINE, RunOnceRegistryKey);
        space.MakeRoot("ours");
        space.MakeRoot("theirs");
        const double a = TimeRmRf(space, "theirs");
        const double b = TimeRemoval(space, "ours");
        state.SetIterationTime(b);
        ours += b;
        baseline += a;
    }
    state.counters["ours_ms"] = benchmark::Counter(ours * 1000, benchmark::Counter::kAvgIterations);
    state.counters["rm_rf_ms"] = benchmark::Counter(baseline * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = ours / baseline;
}
BENCHMARK(BM_DeleteEngineTempFolders)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsupport::Sized(10, 1));

} // namespace

BENCHMARK_MAIN();
