// The model manager reads every DU folder of the media once per run: seed and assembly
// list parsed and turned into models. Measure a generated media of 1,000 DU folders and
// its product (about 10 MB of seeds) loaded through a fresh manager against a raw
// RapidXml parse of the same files read from disk. Each benchmark runs both sides in
// pairs, so a machine busy with other work slows both alike, and reports the median of
// the pairs' ratios (model load over raw parse) as "ratio":
//   WarmLoadVsRawParse   in this process, caches and heap warm: at most 1.6.
//   FreshLoadVsRawParse  the way an installer loads, once in a new process: each side
//                        runs in a child process of its own, timed in CPU time (user and
//                        system, page faults included): at most 3. The same children
//                        report "peak_rss_ratio", the peak resident memory the load adds
//                        to the process over the bytes of the seeds: at most 2.4.
// Beside the warm ratio, counts of each side that do not depend on the machine: the
// allocations it asks of the C++ heap ("model_allocs", "raw_allocs"; the models' own
// objects live in the seed arena's chunks, which are not counted), the bytes it reads
// ("model_read_mb", "raw_read_mb", from /proc/self/io) and, where the processor's counter
// can be read (perf_event_open), the instructions it runs in user space
// ("model_instructions_m", "raw_instructions_m", and their ratio
// "instruction_ratio"). The time ratio differs from machine to machine because the two
// sides stress different parts of it: the raw parse streams through each file once, in
// place, while the load builds hundreds of thousands of small objects and looks them up,
// so it waits on memory and on the allocator; a machine with a smaller cache, slower
// memory, no huge pages for the arena, or neighbours filling its cache slows the load
// more than the parse.
#include "bench/SmokeRun.h"
#include "bench/support/Timing.h"
#include "model/IDeploymentUnit.h"
#include "model/InstallModelManager.h"
#include "setuplib/StringConversion.h"
#include "support/platform/MediaGenerator.h"
#include "support/platform/TempFolder.h"

#include <Poco/File.h>
#include <Poco/Path.h>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <linux/perf_event.h>
#include <malloc.h>
#include <memory>
#include <new>
#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_utils.hpp>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
/// Calls of the C++ heap's allocation so far, in this process.
std::atomic<std::uint64_t> g_allocations{0};
} // namespace

// Every allocation of the C++ heap counted, then made by malloc as the default does. None
// is inlined: gcc, seeing malloc or free inlined where a `new` expression's block comes
// from or goes, takes the pair for a mismatch (-Wmismatched-new-delete).
__attribute__((noinline)) void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size != 0 ? size : 1))
        return block;
    throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new[](std::size_t size)
{
    return operator new(size);
}
__attribute__((noinline)) void operator delete(void* block) noexcept
{
    std::free(block);
}
__attribute__((noinline)) void operator delete[](void* block) noexcept
{
    std::free(block);
}
__attribute__((noinline)) void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
__attribute__((noinline)) void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace
{
/// The bytes this process has read so far ("rchar" of /proc/self/io).
double BytesRead()
{
    std::ifstream io("/proc/self/io");
    for (std::string name; io >> name;)
    {
        double value = 0;
        io >> value;
        if (name == "rchar:")
            return value;
    }
    return 0;
}

/// The processor's count of instructions run in user space by this thread, where the
/// system lets it be read; Available() is false otherwise (a virtual machine without the
/// counter, a kernel that refuses it).
class InstructionCounter
{
  public:
    InstructionCounter()
    {
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        m_fd = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    InstructionCounter(const InstructionCounter&) = delete;
    InstructionCounter& operator=(const InstructionCounter&) = delete;

    bool Available() const
    {
        return m_fd >= 0 && Read() >= 0;
    }
    /// The count so far; -1 when it cannot be read.
    double Read() const
    {
        std::uint64_t count = 0;
        if (m_fd < 0 || read(m_fd, &count, sizeof count) != static_cast<ssize_t>(sizeof count))
            return -1;
        return static_cast<double>(count);
    }

  private:
    int m_fd = -1;
};

/// What one run of a side asked of the machine, in counts that do not depend on it.
struct SideCounts
{
    std::vector<double> allocations;
    std::vector<double> bytesRead;
    std::vector<double> instructions;
};

/// Runs work once, timed, and adds its counts to counts.
template <typename Work>
double CountedTime(SideCounts& counts, const InstructionCounter& instructions, Work work)
{
    const std::uint64_t allocationsBefore = g_allocations.load();
    const double readBefore = BytesRead();
    const double instructionsBefore = instructions.Read();
    const double seconds = benchsupport::Time(work);
    const double instructionsAfter = instructions.Read();
    counts.allocations.push_back(static_cast<double>(g_allocations.load() - allocationsBefore));
    counts.bytesRead.push_back(BytesRead() - readBefore);
    if (instructionsBefore >= 0 && instructionsAfter >= 0)
        counts.instructions.push_back(instructionsAfter - instructionsBefore);
    return seconds;
}
const char ChildOption[] = "--load-child";

/// The files of a media folder as both sides read them: the DU folders under "dunit"
/// (those holding a "seed.xml"), their seeds and assembly lists, and the product seed.
struct MediaFiles
{
    std::vector<std::wstring> duFolders;
    std::wstring productFolder;
    std::vector<std::string> files;
};

MediaFiles ListMedia(const std::string& dunitFolder)
{
    MediaFiles media;
    std::vector<std::string> names;
    Poco::File(dunitFolder).list(names);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
    {
        const std::string folder = dunitFolder + "/" + name;
        if (Poco::File(folder + "/product.seed.xml").exists())
        {
            media.productFolder = ToWideString(folder);
            continue;
        }
        media.duFolders.push_back(ToWideString(folder));
        media.files.push_back(folder + "/seed.xml");
        media.files.push_back(folder + "/assemblylist.xml");
    }
    media.files.push_back(ToUtf8String(media.productFolder) + "/product.seed.xml");
    return media;
}

/// The media, written once for the whole run into a private temporary folder.
struct Media
{
    Media()
    {
        testsupport::MediaPlan plan;
        plan.seed = 2024;
        plan.dus = benchsupport::Sized(800, 80);
        plan.bitnessEvery = 4; // every fourth DU twice: 1,000 DU folders (100 in a smoke run)
        plan.features = 60;
        plan.depth = 3;
        plan.requiredPerDu = 3;
        plan.actionsPerDu = 11;
        plan.filesPerDu = 20;
        generated = testsupport::WriteSampleMedia(temp.Sub("media"), plan);
        files = ListMedia(generated.dunitFolder);
    }

    testsupport::TempFolder temp;
    testsupport::GeneratedMedia generated;
    MediaFiles files;
};

const Media& TheMedia()
{
    static const std::unique_ptr<Media> media(new Media);
    return *media;
}

/// Reads and parses every seed, assembly list and the product seed; returns the number of root children
/// so the work cannot be optimised away.
std::size_t RawParse(const MediaFiles& media)
{
    std::size_t nodes = 0;
    for (const std::string& path : media.files)
    {
        rapidxml::file<char> text(path.c_str());
        rapidxml::xml_document<char> document;
        document.parse<rapidxml::parse_default>(text.data());
        for (auto* node = document.first_node(); node; node = node->next_sibling())
            ++nodes;
    }
    return nodes;
}

/// Loads the product and every DU folder through the manager, which keeps the models.
std::size_t ModelLoad(const MediaFiles& media, InstallModelManager& manager)
{
    std::size_t loaded = 0;
    for (const std::wstring& folder : media.duFolders)
    {
        if (manager.GetDUModelForFolder(folder, true))
            ++loaded;
    }
    if (manager.GetProductModelForFolder(media.productFolder))
        ++loaded;
    if (loaded != media.duFolders.size() + 1)
        throw std::runtime_error("a generated folder did not load");
    return loaded;
}

void SetSizeCounters(benchmark::State& state, const Media& media)
{
    state.counters["du_folders"] = static_cast<double>(media.files.duFolders.size());
    state.counters["seed_mb"] = static_cast<double>(media.generated.bytesWritten) / (1024.0 * 1024.0);
}

void WarmLoadVsRawParse(benchmark::State& state)
{
    const Media& media = TheMedia();
    const InstructionCounter instructions;
    SideCounts model;
    SideCounts raw;
    const benchsupport::PairedTimes times = benchsupport::RunPaired(
        state,
        [&] {
            std::unique_ptr<InstallModelManager> manager(new InstallModelManager);
            const double seconds = CountedTime(
                model, instructions, [&] { benchmark::DoNotOptimize(ModelLoad(media.files, *manager)); });
            manager.reset(); // releasing the models is not part of loading
            return seconds;
        },
        [&] {
            return CountedTime(raw, instructions, [&] { benchmark::DoNotOptimize(RawParse(media.files)); });
        });
    SetSizeCounters(state, media);
    state.counters["raw_ms"] = times.MedianBaseline() * 1000.0;
    state.counters["model_ms"] = times.MedianOurs() * 1000.0;
    state.counters["ratio"] = times.MedianRatio();
    state.counters["model_allocs"] = benchsupport::Median(model.allocations);
    state.counters["raw_allocs"] = benchsupport::Median(raw.allocations);
    state.counters["model_read_mb"] = benchsupport::Median(model.bytesRead) / (1024.0 * 1024.0);
    state.counters["raw_read_mb"] = benchsupport::Median(raw.bytesRead) / (1024.0 * 1024.0);
    if (instructions.Available() && !model.instructions.empty() && !raw.instructions.empty())
    {
        const double modelInstructions = benchsupport::Median(model.instructions);
        const double rawInstructions = benchsupport::Median(raw.instructions);
        state.counters["model_instructions_m"] = modelInstructions / 1e6;
        state.counters["raw_instructions_m"] = rawInstructions / 1e6;
        state.counters["instruction_ratio"] = rawInstructions > 0 ? modelInstructions / rawInstructions : 0;
    }
}

/// What one child process measured of its own work.
struct ChildReport
{
    double cpuSeconds = 0;     ///< user and system time of the work alone
    double minorFaults = 0;    ///< page faults taken during the work
    double peakAddedBytes = 0; ///< peak resident memory minus the resident memory before the work
    double peakResidentBytes = 0;
};

double CpuSeconds(const rusage& usage)
{
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ResidentBytes()
{
    long pages = 0;
    long resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

/// Starts the process's peak resident memory afresh at what it holds now.
void ResetPeakResident()
{
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
}

/// The process's peak resident memory since the last ResetPeakResident. Not the
/// rusage peak: Linux carries that across exec, and a child started by posix_spawn
/// (which runs in the parent's memory until its exec) begins with the parent's peak,
/// so the child of a benchmark process that held models reported that instead of its
/// own.
double PeakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
    {
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::stod(line.substr(6)) * 1024.0;
    }
    throw std::runtime_error("no VmHWM in /proc/self/status");
}

/// The child's side: lists the media (not timed), then parses or loads it once and
/// prints what it measured.
int RunChild(const std::string& mode, const std::string& dunitFolder)
{
    const MediaFiles media = ListMedia(dunitFolder);
    const double residentBefore = ResidentBytes();
    ResetPeakResident();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    std::unique_ptr<InstallModelManager> manager;
    if (mode == "raw")
        benchmark::DoNotOptimize(RawParse(media));
    else
    {
        manager.reset(new InstallModelManager);
        benchmark::DoNotOptimize(ModelLoad(media, *manager));
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double peak = PeakResidentBytes();
    std::printf("%.9f %ld %.0f %.0f\n", CpuSeconds(after) - CpuSeconds(before),
                after.ru_minflt - before.ru_minflt, peak - residentBefore, peak);
    std::fflush(stdout);
    // The models are released by the process's end, as an installer's are.
    std::_Exit(0);
}

/// Runs this program again as a child measuring one side; throws when it fails.
ChildReport RunInChild(const std::string& mode, const std::string& dunitFolder)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::string self = "/proc/self/exe";
    std::string option = ChildOption;
    std::vector<char*> argv{&self[0], &option[0], const_cast<char*>(mode.c_str()),
                            const_cast<char*>(dunitFolder.c_str()), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0)
    {
        close(pipeFds[0]);
        throw std::runtime_error("cannot start the measuring child");
    }
    std::string output;
    char buffer[256];
    ssize_t got = 0;
    while ((got = read(pipeFds[0], buffer, sizeof(buffer))) > 0)
        output.append(buffer, static_cast<std::size_t>(got));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ChildReport report;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(output.c_str(), "%lf %lf %lf %lf", &report.cpuSeconds, &report.minorFaults,
                    &report.peakAddedBytes, &report.peakResidentBytes) != 4)
        throw std::runtime_error("the measuring child failed: " + output);
    return report;
}

void FreshLoadVsRawParse(benchmark::State& state)
{
    const Media& media = TheMedia();
    const std::string& dunit = media.generated.dunitFolder;
    std::vector<ChildReport> raw;
    std::vector<ChildReport> model;
    const benchsupport::PairedTimes times = benchsupport::RunPaired(
        state,
        [&] {
            model.push_back(RunInChild("load", dunit));
            return model.back().cpuSeconds;
        },
        [&] {
            raw.push_back(RunInChild("raw", dunit));
            return raw.back().cpuSeconds;
        });
    const auto median = [](const std::vector<ChildReport>& reports, double ChildReport::*field) {
        std::vector<double> values;
        for (const ChildReport& report : reports)
            values.push_back(report.*field);
        return benchsupport::Median(values);
    };
    const double seedBytes = static_cast<double>(media.generated.bytesWritten);
    SetSizeCounters(state, media);
    state.counters["raw_cpu_ms"] = times.MedianBaseline() * 1000.0;
    state.counters["model_cpu_ms"] = times.MedianOurs() * 1000.0;
    state.counters["ratio"] = times.MedianRatio();
    state.counters["raw_faults"] = median(raw, &ChildReport::minorFaults);
    state.counters["model_faults"] = median(model, &ChildReport::minorFaults);
    state.counters["peak_rss_mb"] = median(model, &ChildReport::peakResidentBytes) / (1024.0 * 1024.0);
    state.counters["load_rss_mb"] = median(model, &ChildReport::peakAddedBytes) / (1024.0 * 1024.0);
    state.counters["peak_rss_ratio"] = median(model, &ChildReport::peakAddedBytes) / seedBytes;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], ChildOption) == 0)
        return RunChild(argv[2], argv[3]);
    // The heap stays warm between the sides: without this the C library gives the top of
    // the heap back to the system once the released models leave it free, and whichever
    // side runs next takes its pages again fault by fault, the raw parse most of all.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // Enough pairs for a steady median, unless the command line sets the time itself
    // (the test command's smoke runs ask for one pair).
    bool timeGiven = false;
    for (int i = 1; i < argc; ++i)
        timeGiven = timeGiven || std::strncmp(argv[i], "--benchmark_min_time", 20) == 0;
    for (auto* registered : {benchmark::RegisterBenchmark("WarmLoadVsRawParse", WarmLoadVsRawParse),
                             benchmark::RegisterBenchmark("FreshLoadVsRawParse", FreshLoadVsRawParse)})
    {
        registered->UseManualTime()->Unit(benchmark::kMillisecond);
        if (!timeGiven)
            registered->MinTime(2.0);
    }
    return benchsupport::RunBenchmarks(argc, argv);
}
