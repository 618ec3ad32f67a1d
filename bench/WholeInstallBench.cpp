// What a user waits for: a whole silent installation by the real engine binary, against
// the file and database work it cannot avoid, in the same run on the same file system.
//
// - "WholeInstall": generated media of dus DUs (10 features and the setup core), each DU
//   holding 20 payload files of 4 KiB that its one CopyFiles action of the test action
//   library copies into the install folder. Per iteration the engine installs the product
//   silently into a fresh root as a child process ("-q -i <product> -l <logs>
//   InstallDir=<root> features=<every feature>": the feature list, because the default
//   selection leaves some generated features out), its registry, TMPDIR and restart
//   recorder in the benchmark's folder. The baseline makes the same two copies into a
//   fresh root with "cp -a": the DU cache's (every DU folder whole, its seeds, strings,
//   payload and action library, as the cache keeps a DU) and the install folder's (each
//   DU's payload folder), and makes one durable SQLite commit per DU (write-ahead log,
//   synchronous FULL). "ratio" is the median of the engine's time (from the fork that
//   starts it to its end) over the baseline's;
//   target at most 2.5 at 200 DUs. The engine's time is split by phase from its log's
//   lines: "startup_ms" (start to the installation run), "target_ms", "update_ms" (the
//   installed engine copy), "caching_ms" (schema, delta and the DU cache),
//   "transaction_ms", "end_ms" (checks, product sequence #3, pruning and the end of run,
//   to the last line), and "process_ms" (what the log does not see: process start and
//   exit); "engine_cpu_ms" is the processor time the engine used. "per_du_ms" is the
//   engine's median time per DU. "peak_mb" is the median of the engine's peak resident
//   memory (measured by a helper process that starts it: see PeakOf) and "log_lines" the
//   lines of its log (Info and above). An untimed run more, with the file seam counting
//   its durable steps (VELMORA_TEST_STOP_AT_FILE_STEP=0, -debug), gives "flushes": the
//   flushes of files, folders and file systems the engine made; "action_flushes" counts
//   apart those the DUs' actions made through the engine's seam (the test actions flush
//   their work before they answer: their journal, each file they copied and each folder
//   they changed, in one batch, so that a power cut never leaves the engine's record of a
//   finished action without its files). Where strace is installed (a line says the count
//   is skipped otherwise), one untimed run more, under "strace -f -c", gives "syscalls":
//   the system calls of the engine and its threads (its plug-ins' among them), a figure
//   of the work it asks of the kernel that another machine counts the same (but for the
//   few waits and wakes of the flushes' helper threads, which follow the disk's speed).
//   At 1,000 DUs the figures
//   are set against those at 200: "growth_exponent" is the exponent of the engine's time
//   in the DUs (target at most 1.0: no step grows faster than the DUs),
//   "flushes_per_du" and "flushes_fixed" the flushes as a line through both (target at
//   most 1.1 per DU + 25 beside the DU cache's own: each file and folder of a DU's cached
//   copy, 30 here, and its DU folder are flushed one by one, never the whole file
//   system, so at most 32.1 per DU + 25), "syscalls_per_du" the system calls each further
//   DU costs (reported, no target), "peak_kb_per_du" the memory each further DU costs (each DU
//   ships its own copy of the action library, and every library the engine loads stays
//   loaded until it ends) and "log_lines_per_du" the lines it adds (the lines and levels
//   log readers rely on); these two are reported, with no target. "cpu_per_du_ms" is the
//   engine's processor time (user and system, its plug-ins' work and the flushes' helper
//   threads included) per DU, beside "per_du_ms", its wall time per DU.
//   "durable_copy_ms" times, in the same iteration, the least a durable install does with
//   the same files, as the benchmark's own process: each DU's folder copied into a cache and
//   its payload into an install folder, each copy's files and folders flushed together
//   through the engine's file seam once it is made (as the engine's DU cache and the test
//   actions flush theirs), and one durable commit per DU; no engine, model, log or plug-in.
//   "durable_copy_cpu_per_du_ms" is its processor time per DU and "vs_durable_copy" the
//   median of the engine's time over it: what the engine adds to the flushed copies it
//   promises, on this file system (reported, no target).
//   Where dpkg and dpkg-deb are installed (a line says the rows are skipped otherwise), the
//   same payload files are also built untimed into one uncompressed package, which dpkg
//   installs into a private root ("--root", "--force-not-root", "--force-bad-path") in the
//   same iteration, each from a flushed file system: once at its default durability (each
//   file's write-back started as it is written, then each file flushed; said with
//   "--no-force-unsafe-io", since a system's dpkg configuration may force unsafe I/O for
//   every run) and once with "--force-unsafe-io" (its database alone flushed, closest to
//   the engine's promise): "dpkg_ms", "dpkg_unsafe_ms", and the medians of the engine's time
//   over each, "vs_dpkg" (target below 1) and "vs_dpkg_unsafe" (target at most 2).
// - "WholeInstallBesideWriter": the install of 200 DUs while another process writes a
//   large file (256 MiB at once, then 32 MiB a second) and never flushes it, as a download
//   beside an install would; the engine alone in the same iteration is the baseline. The
//   engine flushes only its own files and folders, so its time must not grow with the
//   other process's data: "ratio" is the median of the engine's time beside the writer over
//   its time alone.
// - "Relaunch": a silent maintenance run of the installed product started from the
//   media, whose engine hands the run to the installed engine: from its start to the line
//   where the installed engine, running from the install root, decides not to relaunch
//   again (it is ready to carry the run on); against a posix_spawn of true plus the
//   installed engine started directly with the same arguments, from its start to the
//   same line. "overhead_ms" is the difference of the medians.
// - "EngineLock": AcquireEngineMutex of a lock and its release, with the run's log
//   written, against one flock call on an open file (and its release).
//
// Every side is checked (exit code, files installed, no Error or Warn line in the
// engine's log) untimed, so a broken run fails the benchmark instead of measuring nothing.
#include "SmokeRun.h"
#include "bench/support/Commands.h"
#include "bench/support/RawDatabase.h"
#include "bench/support/Timing.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "platform/NamedLock.h"
#include "support/platform/EngineRunner.h"
#include "support/platform/MediaGenerator.h"
#include "support/platform/TempFolder.h"
#include "velmora/main/EngineMutex.h"

#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
namespace fs = std::filesystem;

const char* const ProductId = "gen.product-1.0-core-nu";
const int PayloadFiles = 20;
const int PayloadBytes = 4096;
const int Features = 10;
/// The system's own cp, whatever else PATH offers first.
const char* const Copy = "/bin/cp";

std::string EngineBuildFolder()
{
    return fs::path(VELMORA_ENGINE_BINARY).parent_path().string();
}

// ---- The engine's peak memory.

/// The option that makes this program the helper measuring a command's peak memory.
const char* const PeakOfOption = "--peak-of";
/// The line the helper ends its standard output with.
const char* const PeakLine = "whole_install_bench peak_kb=";
/// The line before it: the seconds from the command's start to its end.
const char* const SecondsLine = "whole_install_bench seconds=";

/// The helper: forks, runs the command (argv, its path first) in the child and waits for
/// it; prints the child's time, from the fork to its end, and its peak resident memory,
/// and ends as it ended. The time is the engine's side of the ratio: what the test
/// support does around a run (finding and reading its log among the install's files)
/// is not the engine's work. Not the benchmark
/// process's own rusage of its child: a child started by posix_spawn inherits the peak of
/// the process that spawned it (Linux carries it across exec), while a forked child starts
/// from this small helper's.
int PeakOf(char** argv)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0)
        return 127;
    if (child == 0)
    {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // the benchmark's watchdog kills the helper
        execv(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR)
            return 127;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("\n%s%.6f\n%s%ld\n", SecondsLine, seconds, PeakLine, usage.ru_maxrss);
    std::fflush(stdout);
    if (WIFSIGNALED(status))
    {
        std::signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}

/// A figure the helper printed (the text after `line`); throws when it printed none.
double PrintedFigure(const std::string& out, const char* line)
{
    const std::size_t at = out.rfind(line);
    if (at == std::string::npos)
        throw std::runtime_error(std::string("the helper printed no \"") + line + "\": " + out);
    return std::stod(out.substr(at + std::strlen(line)));
}

/// This program's own path, for the helper.
std::string SelfPath()
{
    return fs::read_symlink("/proc/self/exe").string();
}

// ---- Log times.

/// Seconds since 1970-01-01 of a local date and time, counted as if every day had 86,400
/// seconds: good for differences within one run, whatever the time zone.
double LocalSeconds(int year, unsigned month, unsigned day, int hour, int minute, double second)
{
    // Days from the civil date (proleptic Gregorian).
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const long days = static_cast<long>(era) * 146097 + static_cast<long>(dayOfEra) - 719468;
    return static_cast<double>(days) * 86400 + hour * 3600 + minute * 60 + second;
}

/// The local time now, as LocalSeconds counts it.
double LocalNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t whole = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&whole, &local);
    const double fraction =
        std::chrono::duration<double>(now - std::chrono::system_clock::from_time_t(whole)).count();
    return LocalSeconds(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                        static_cast<unsigned>(local.tm_mday), local.tm_hour, local.tm_min,
                        local.tm_sec + fraction);
}

/// One line of an engine log: "YYYY-MM-DD HH:MM:SS.mmm <level> [<thread>] <text>".
struct LogLine
{
    double time = 0;
    std::string text;
};

std::vector<LogLine> ReadLogLines(const std::string& log)
{
    std::vector<LogLine> lines;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line))
    {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
        if (line.size() < 24 || std::sscanf(line.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d", &year, &month, &day,
                                            &hour, &minute, &second, &millis) != 7)
            continue; // a message's second line
        const std::size_t bracket = line.find("] ", 24);
        lines.push_back({LocalSeconds(year, static_cast<unsigned>(month), static_cast<unsigned>(day), hour,
                                      minute, second + millis / 1000.0),
                         bracket == std::string::npos ? line.substr(24) : line.substr(bracket + 2)});
    }
    return lines;
}

/// The time of the first line from index from on that begins with one of the texts.
std::optional<double> FindLine(const std::vector<LogLine>& lines, const std::vector<const char*>& texts,
                               std::size_t from = 0)
{
    for (std::size_t i = from; i < lines.size(); ++i)
        for (const char* text : texts)
            if (lines[i].text.rfind(text, 0) == 0)
                return lines[i].time;
    return std::nullopt;
}

/// The phases of a first install in its log, in the order the run goes through them:
/// each from the first line beginning with one of its texts to the next phase's.
struct Phase
{
    const char* counter;
    std::vector<const char*> starts;
};
const std::vector<Phase>& InstallPhases()
{
    static const std::vector<Phase> phases{
        {"target_ms", {"Opening manifest..."}},
        {"update_ms", {"Checking 32-bit vs 64-bit DUs..."}},
        {"caching_ms", {"Successfully updated installed velmora", "No need to update installed velmora"}},
        {"transaction_ms", {"Resetting target install state to point at cache..."}},
        {"end_ms", {"Checking DUs installed in manifest vs. calculated from target state."}},
    };
    return phases;
}

/// Throws when the log holds an Error or Warn line: the generated media are written as a
/// product author writes seeds, and a normal install of them logs neither.
void CheckNoErrorOrWarnLine(const std::string& log)
{
    std::istringstream in(log);
    std::size_t count = 0;
    std::string first;
    for (std::string line; std::getline(in, line);)
        if (line.find(" E [") != std::string::npos || line.find(" W [") != std::string::npos)
            if (count++ == 0)
                first = line;
    if (count != 0)
        throw std::runtime_error("the install logged " + std::to_string(count) +
                                 " Error or Warn lines, the first: " + first);
}

/// The durable flushes of a run: the engine's, and those the actions made through its seam.
struct Flushes
{
    std::size_t engine = 0;
    std::size_t actions = 0;
};

/// The durable flushes a run with VELMORA_TEST_STOP_AT_FILE_STEP and -debug listed:
/// "File step N: flush <path>" and "File step N: flush file system <path>"; those of a
/// path in an action's invocation-data folder, or in the install root `root` (ending in
/// "/") outside its install-data folder (the files the actions copied and their folders;
/// the root itself, which each action's copy changes, with the engine's few flushes of
/// it), are the actions'.
Flushes CountFlushes(const std::string& log, const std::string& root)
{
    Flushes flushes;
    for (const LogLine& line : ReadLogLines(log))
    {
        const std::size_t colon = line.text.find(": flush ");
        if (line.text.rfind("File step ", 0) != 0 || colon == std::string::npos ||
            line.text.find_first_not_of("0123456789", 10) != colon)
            continue;
        const std::size_t path = line.text.find('/', colon);
        const std::string entry = path == std::string::npos ? std::string() : line.text.substr(path);
        const bool inRoot = entry.compare(0, root.size(), root) == 0 || entry + "/" == root;
        if (entry.find("/InstallData/InvocationData/") != std::string::npos ||
            (inRoot && entry.compare(root.size() - 1, 12, "/InstallData") != 0))
            ++flushes.actions;
        else
            ++flushes.engine;
    }
    return flushes;
}

/// Adds the seconds of each phase of the log, and those before the first and after the
/// last line (wallSeconds is the whole run's), to totals.
void AddPhases(const std::string& log, double wallSeconds, std::map<std::string, double>& totals)
{
    const std::vector<LogLine> lines = ReadLogLines(log);
    if (lines.empty())
        throw std::runtime_error("the engine wrote no log lines");
    std::vector<double> starts;
    for (const Phase& phase : InstallPhases())
    {
        const std::optional<double> start = FindLine(lines, phase.starts);
        if (!start)
            throw std::runtime_error(std::string("the log has no line beginning with \"") +
                                     phase.starts.front() + "\"");
        starts.push_back(*start);
    }
    starts.push_back(lines.back().time);
    totals["startup_ms"] += starts.front() - lines.front().time;
    for (std::size_t i = 0; i < InstallPhases().size(); ++i)
        totals[InstallPhases()[i].counter] += starts[i + 1] - starts[i];
    totals["process_ms"] += wallSeconds - (lines.back().time - lines.front().time);
}

// ---- A process that writes without flushing.

/// The option that makes this program the writer of WholeInstallBesideWriter.
const char* const WriteUnflushedOption = "--write-unflushed";
/// The line the writer prints once its first burst is written.
const char* const WrittenLine = "whole_install_bench written";
const int WriterBurstMiB = 256;
const int WriterMiBPerSecond = 32;

/// The writer: writes `burst` MiB to the file at once, prints WrittenLine, then 1 MiB every
/// 1/WriterMiBPerSecond of a second until it is killed; never flushes.
int WriteUnflushed(const char* path, int burst)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 1;
    const std::string chunk(1 << 20, 'w');
    for (int mib = 0; mib < burst; ++mib)
        if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
            return 1;
    std::printf("%s\n", WrittenLine);
    std::fflush(stdout);
    for (;;)
    {
        if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
            return 1;
        usleep(1000000 / WriterMiBPerSecond);
    }
}

/// The writer started as a child process, for as long as the object lives.
class UnflushedWriter
{
  public:
    UnflushedWriter(const std::string& self, const std::string& path, int burst) : m_path(path)
    {
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string burstText = std::to_string(burst);
        char* const argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(WriteUnflushedOption),
                              const_cast<char*>(path.c_str()), const_cast<char*>(burstText.c_str()), nullptr};
        const int spawned = posix_spawn(&m_pid, self.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string said;
        char buffer[256];
        for (ssize_t got = 0; spawned == 0 && said.find(WrittenLine) == std::string::npos &&
                              (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<std::size_t>(got));
        ::close(out[0]);
        if (spawned != 0 || said.find(WrittenLine) == std::string::npos)
        {
            Stop();
            throw std::runtime_error("the writer did not write its burst");
        }
    }
    ~UnflushedWriter()
    {
        Stop();
    }
    UnflushedWriter(const UnflushedWriter&) = delete;
    UnflushedWriter& operator=(const UnflushedWriter&) = delete;

  private:
    void Stop()
    {
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR)
            {
            }
        }
        m_pid = 0;
        std::error_code error;
        fs::remove(m_path, error);
    }

    std::string m_path;
    pid_t m_pid = 0;
};

// ---- dpkg, where it is installed.

/// The path of a program named `name` in PATH, "" when there is none.
std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0)
            return folder + "/" + name;
    return "";
}

/// The payload of the generated DUs as one uncompressed package ("dpkg-deb -Znone"), and
/// its install by dpkg into a root of its own.
class DpkgBaseline
{
  public:
    /// Builds the package from the payload folders (untimed), the files under
    /// "/opt/velmora-bench/<payload folder's name>/" as the engine installs them.
    DpkgBaseline(const testsupport::TempFolder& folder, const std::vector<std::string>& payloads,
                 std::size_t files)
        : m_dpkg(FindProgram("dpkg")), m_folder(folder.Sub("dpkg")), m_files(files)
    {
        const std::string dpkgDeb = FindProgram("dpkg-deb");
        if (m_dpkg.empty() || dpkgDeb.empty())
        {
            m_dpkg.clear();
            return;
        }
        const std::string package = m_folder + "/package";
        fs::create_directories(package + "/DEBIAN");
        fs::create_directories(package + "/opt/velmora-bench");
        std::ofstream(package + "/DEBIAN/control")
            << "Package: velmora-bench-payload\nVersion: 1.0\nArchitecture: all\n"
               "Maintainer: Velmora benchmarks <bench@localhost>\n"
               "Description: the payload files of a generated product\n";
        std::vector<std::string> copy{"-a"};
        copy.insert(copy.end(), payloads.begin(), payloads.end());
        copy.push_back(package + "/opt/velmora-bench/");
        benchsupport::RunCommand(Copy, copy);
        benchsupport::RunCommand(dpkgDeb, {"-Znone", "--root-owner-group", "--build", package, Deb()});
        fs::remove_all(package);
    }

    bool Available() const
    {
        return !m_dpkg.empty();
    }

    /// One install of the package into a fresh root, from a flushed file system: its
    /// seconds. unsafeIo: with "--force-unsafe-io", else with "--no-force-unsafe-io".
    double TimeInstall(bool unsafeIo) const
    {
        const std::string root = m_folder + "/root";
        fs::remove_all(root);
        for (const char* folder : {"info", "updates", "triggers"})
            fs::create_directories(root + "/var/lib/dpkg/" + folder);
        std::ofstream(root + "/var/lib/dpkg/status");
        benchsupport::FlushFileSystem(m_folder);
        std::vector<std::string> arguments{"--root=" + root, "--log=" + m_folder + "/dpkg.log",
                                           "--force-not-root", "--force-bad-path"};
        // Each side says which: a system's dpkg configuration may force unsafe I/O for every
        // run (Debian's container images do), which would make both rows the same.
        arguments.push_back(unsafeIo ? "--force-unsafe-io" : "--no-force-unsafe-io");
        arguments.insert(arguments.end(), {"-i", Deb()});
        const double seconds = benchsupport::Time([&] { benchsupport::RunQuietCommand(m_dpkg, arguments); });
        std::size_t installed = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root + "/opt/velmora-bench"))
            installed += entry.is_regular_file() ? 1 : 0;
        if (installed != m_files)
            throw std::runtime_error("dpkg installed " + std::to_string(installed) + " payload files of " +
                                     std::to_string(m_files));
        return seconds;
    }

  private:
    std::string Deb() const
    {
        return m_folder + "/velmora-bench-payload.deb";
    }

    std::string m_dpkg;
    std::string m_folder;
    std::size_t m_files;
};

// ---- The media and the engine.

/// The processor time (user and system), in seconds, of this process (RUSAGE_SELF) or of
/// the children waited for so far (RUSAGE_CHILDREN): beside an engine run's wall time it
/// shows how much of it the engine computes.
double ProcessorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// Copies the tree `from` as the new folder `to`, keeping a descriptor of every file and
/// folder it makes in `made` (the folder `to` last): the least a copy that is then flushed
/// entry by entry can do.
void CopyTreeKeepingDescriptors(const std::string& from, const std::string& to, std::vector<int>& made)
{
    const auto fail = [](const std::string& step, const std::string& path) {
        throw std::runtime_error("durable copy: cannot " + step + " " + path + ": " + std::strerror(errno));
    };
    if (::mkdir(to.c_str(), 0755) != 0)
        fail("make", to);
    for (const auto& entry : fs::directory_iterator(from))
    {
        const std::string source = entry.path().string();
        const std::string target = to + "/" + entry.path().filename().string();
        if (entry.is_directory())
        {
            CopyTreeKeepingDescriptors(source, target, made);
            continue;
        }
        const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            fail("open", source);
        const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (out < 0)
            fail("create", target);
        made.push_back(out);
        for (ssize_t copied = 1; copied > 0;)
            if ((copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 20, 0)) < 0)
                fail("copy", source);
        ::close(in);
    }
    const int folder = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        fail("open", to);
    made.push_back(folder);
}

/// Flushes every descriptor together through the engine's own file seam (as its DU cache
/// and the test actions flush theirs), and closes them.
void FlushAndClose(std::vector<int>& fds)
{
    std::vector<int> errors(fds.size(), 0);
    const int answer = Platform::GetFileSystem()->FlushAll(fds.data(), fds.size(), errors.data());
    for (const int fd : fds)
        ::close(fd);
    fds.clear();
    if (answer != 0)
        throw std::runtime_error("durable copy: a flush failed");
}

/// Generated media whose DUs copy their payload into the install folder, an engine
/// runner, and the fresh roots of its runs, in one folder that also holds the registry,
/// TMPDIR and the restart recorder.
class InstallBench
{
  public:
    /// findsRoot: product sequence #1 reads the install folder that the first DU registers
    /// back as the root, as a product does so that a later run from the media finds it.
    InstallBench(int dus, bool findsRoot)
        : engine(folder, VELMORA_ENGINE_BINARY), measured(folder, SelfPath()),
          counted(folder, VELMORA_ENGINE_BINARY), strace(FindProgram("strace")),
          traced(folder, strace.empty() ? std::string(VELMORA_ENGINE_BINARY) : strace)
    {
        testsupport::MediaPlan plan;
        plan.dus = dus;
        plan.features = Features;
        plan.bitnessEvery = 0;
        plan.actionsPerDu = 0;
        plan.filesPerDu = 0;
        plan.payloadFilesPerDu = PayloadFiles;
        plan.payloadFileBytes = PayloadBytes;
        plan.donePropertyPerDu = false;
        plan.setupCore = true;
        plan.engine = true;
        plan.engineBinary = VELMORA_ENGINE_BINARY;
        plan.actionCheckLibrary = EngineBuildFolder() + "/actioncheck.so";
        plan.actionLibrary = VELMORA_TEST_ACTIONS_LIBRARY;
        if (findsRoot)
        {
            plan.productXml = "  <actionDeclaration id=\"find.root\">\n"
                              "    <source name=\"VelmoraTestActions\" type=\"sharedlib\">\n"
                              "      <execute entryPoint=\"ReadRegistryValue\"/>\n    </source>\n"
                              "    <param name=\"root\" default=\"\"/>\n"
                              "    <param name=\"key\" default=\"SOFTWARE\\QYX Tellarion\\Suite JQ "
                              "4.0\\Installer\\gen.installiverse\"/>\n"
                              "    <param name=\"name\" default=\"Path\"/>\n"
                              "    <output id=\"value\" property=\"setup.core.prime-4.0-core$InstallDir\"/>\n"
                              "    <output id=\"found\" property=\"_$IsRootDirFinalized\"/>\n"
                              "  </actionDeclaration>\n";
            plan.productSequences = {"<action id=\"find.root\"/>", "", ""};
        }
        media = testsupport::WriteSampleMedia(folder.Sub("media"), plan);
        for (const testsupport::GeneratedDU& du : media.dus)
        {
            duFolders.push_back(du.folder);
            payloads.push_back(du.folder + "/payload/" + du.resolvedId.substr(0, du.resolvedId.find('-')));
        }
        for (int f = 0; f < Features; ++f)
        {
            char id[32];
            std::snprintf(id, sizeof id, "feature%04d", f);
            features += (f == 0 ? "" : ",") + std::string(id);
        }
        for (testsupport::EngineRunner* runner : {&engine, &measured, &counted, &traced})
            runner->SetTimeout(std::chrono::minutes(10));
        counted.SetEnvironment("VELMORA_TEST_STOP_AT_FILE_STEP", "0");
        // A sanitized engine's leak check cannot run under ptrace: it would end the traced
        // run with an error (a later option of ASAN_OPTIONS wins).
        const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
        traced.SetEnvironment("ASAN_OPTIONS",
                              std::string(sanitizerOptions != nullptr ? sanitizerOptions : "") +
                                  ":detect_leaks=0");
    }

    std::string Root() const
    {
        return folder.Sub("root") + "/";
    }

    /// Removes what an earlier run left: its root, its logs and what it registered.
    void Reset() const
    {
        for (const char* entry : {"root", "logs", "registry", "baseline", "state"})
            fs::remove_all(folder.Sub(entry));
        fs::create_directories(folder.Sub("logs"));
        benchsupport::FlushFileSystem(folder.Path());
    }

    std::vector<std::string> InstallArguments(const std::string& engineFolder) const
    {
        return {"-engine",
                engineFolder,
                "-bootstrapper",
                media.baseFolder,
                "-q",
                "-i",
                ProductId,
                "-l",
                folder.Sub("logs"),
                "InstallDir=" + Root(),
                "features=" + features};
    }

    /// A first install into a fresh root, started through the helper that measures its
    /// peak memory: its seconds; adds its phases to phases and its peak (KiB) to peaks,
    /// and sets logLines to the lines of its log. With writerBurst (MiB), an
    /// UnflushedWriter of a file beside the root writes throughout.
    double TimeInstall(std::map<std::string, double>& phases, std::vector<double>& peaks,
                       std::size_t& logLines, int writerBurst = 0) const
    {
        Reset();
        std::optional<UnflushedWriter> writer;
        if (writerBurst > 0)
            writer.emplace(SelfPath(), folder.Sub("download.bin"), writerBurst);
        std::vector<std::string> arguments{PeakOfOption, VELMORA_ENGINE_BINARY};
        const std::vector<std::string> install = InstallArguments(media.engineFolder);
        arguments.insert(arguments.end(), install.begin(), install.end());
        testsupport::EngineRun run;
        const double processorStart = ProcessorSeconds(RUSAGE_CHILDREN);
        run = measured.Run(arguments);
        phases["engine_cpu_ms"] += ProcessorSeconds(RUSAGE_CHILDREN) - processorStart;
        writer.reset();
        if (!run.exited || run.exitCode != 0)
            throw std::runtime_error("the install ended with " + run.Describe() + ": " + run.err);
        const double seconds = PrintedFigure(run.out, SecondsLine);
        CheckInstalled();
        const std::string log = InstalledLog(run);
        CheckNoErrorOrWarnLine(log);
        AddPhases(log, seconds, phases);
        peaks.push_back(PrintedFigure(run.out, PeakLine));
        logLines = ReadLogLines(log).size();
        return seconds;
    }

    /// A first install, untimed, with the file seam listing its durable steps: its flushes.
    Flushes CountInstallFlushes() const
    {
        Reset();
        std::vector<std::string> arguments = InstallArguments(media.engineFolder);
        arguments.push_back("-debug");
        const testsupport::EngineRun run = counted.Run(arguments);
        if (!run.exited || run.exitCode != 0)
            throw std::runtime_error("the counted install ended with " + run.Describe() + ": " + run.err);
        CheckInstalled();
        return CountFlushes(InstalledLog(run), Root());
    }

    /// Whether strace is installed, for CountInstallSyscalls.
    bool CountsSyscalls() const
    {
        return !strace.empty();
    }

    /// A first install, untimed, under "strace -f -c": the system calls of the engine and
    /// of its threads.
    double CountInstallSyscalls() const
    {
        Reset();
        const std::string table = folder.Sub("syscalls.txt");
        std::vector<std::string> arguments{
            "-f", "-c", "-U", "name,calls", "-o", table, VELMORA_ENGINE_BINARY};
        const std::vector<std::string> install = InstallArguments(media.engineFolder);
        arguments.insert(arguments.end(), install.begin(), install.end());
        const testsupport::EngineRun run = traced.Run(arguments);
        if (!run.exited || run.exitCode != 0)
            throw std::runtime_error("the traced install ended with " + run.Describe() + ": " + run.err);
        CheckInstalled();
        // The table's last line: "total <calls>".
        std::istringstream lines(testsupport::ReadFile(table));
        for (std::string line; std::getline(lines, line);)
        {
            std::istringstream fields(line);
            std::string name;
            double calls = 0;
            if (fields >> name >> calls && name == "total")
                return calls;
        }
        throw std::runtime_error("strace wrote no total in " + table);
    }

    /// The log of an install: moved with its folder into the install root's logs once
    /// the run knows its target.
    std::string InstalledLog(const testsupport::EngineRun& run) const
    {
        const fs::path moved = Root() + "InstallData/logs";
        if (fs::is_directory(moved))
            for (const auto& entry : fs::recursive_directory_iterator(moved))
                if (entry.path().filename() == "velmora.log")
                    return testsupport::ReadFile(entry.path().string());
        return run.log;
    }

    /// Every payload file in the install folder.
    void CheckInstalled() const
    {
        std::size_t files = 0;
        for (const std::string& payload : payloads)
        {
            const fs::path installed = fs::path(Root()) / fs::path(payload).filename();
            if (fs::is_directory(installed))
                for ([[maybe_unused]] const auto& file : fs::directory_iterator(installed))
                    ++files;
        }
        if (files != payloads.size() * PayloadFiles)
            throw std::runtime_error("the install folder holds " + std::to_string(files) +
                                     " payload files of " + std::to_string(payloads.size() * PayloadFiles));
    }

    /// The baseline: both copies and one durable commit per DU, timed together.
    double TimeBaseline() const
    {
        Reset();
        const std::string base = folder.Sub("baseline");
        fs::create_directories(base + "/cache");
        fs::create_directories(base + "/install");
        benchsupport::RawCommit raw(base + "/raw.sqlite");
        std::vector<std::string> toCache{"-a"};
        toCache.insert(toCache.end(), duFolders.begin(), duFolders.end());
        std::vector<std::string> toInstall{"-a"};
        toInstall.insert(toInstall.end(), payloads.begin(), payloads.end());
        toCache.push_back(base + "/cache/");
        toInstall.push_back(base + "/install/");
        return benchsupport::Time([&] {
            benchsupport::RunCommand(Copy, toCache);
            benchsupport::RunCommand(Copy, toInstall);
            for (std::size_t du = 0; du < payloads.size(); ++du)
                raw.CommitOneRow("0-0-" + std::to_string(du));
        });
    }

    /// The least a durable install does with the same files, as this process: each DU's
    /// folder copied into a cache and its payload into an install folder, each copy's files
    /// and folders (and the folder holding it) flushed together once it is made, the cache
    /// copies first, then the payload's, and one durable commit per DU. No engine, no
    /// model, no log, no plug-in. Its seconds; adds this process's processor time to
    /// processorSeconds.
    double TimeDurableCopies(double& processorSeconds) const
    {
        Reset();
        const std::string base = folder.Sub("baseline");
        fs::create_directories(base + "/cache");
        fs::create_directories(base + "/install");
        benchsupport::RawCommit raw(base + "/raw.sqlite");
        const double processorStart = ProcessorSeconds(RUSAGE_SELF);
        const double seconds = benchsupport::Time([&] {
            std::vector<int> made;
            const auto copyFlushed = [&](const std::string& from, const std::string& into) {
                CopyTreeKeepingDescriptors(from, into + "/" + fs::path(from).filename().string(), made);
                const int holder = ::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (holder >= 0)
                    made.push_back(holder);
                FlushAndClose(made);
                if (holder < 0)
                    throw std::runtime_error("durable copy: cannot open " + into);
            };
            for (const std::string& du : duFolders)
                copyFlushed(du, base + "/cache");
            for (std::size_t du = 0; du < payloads.size(); ++du)
            {
                copyFlushed(payloads[du], base + "/install");
                raw.CommitOneRow("0-0-" + std::to_string(du));
            }
        });
        processorSeconds += ProcessorSeconds(RUSAGE_SELF) - processorStart;
        return seconds;
    }

    testsupport::TempFolder folder;
    testsupport::EngineRunner engine;
    /// The helper of this program that starts the engine and reports its peak memory.
    testsupport::EngineRunner measured;
    /// The engine with the file seam counting its steps.
    testsupport::EngineRunner counted;
    std::string strace; ///< "" where strace is not installed
    /// strace, counting the engine's system calls.
    testsupport::EngineRunner traced;
    testsupport::GeneratedMedia media;
    std::vector<std::string> duFolders; ///< each DU's folder on the media, as the DU cache copies it
    std::vector<std::string> payloads;  ///< each DU's payload folder on the media
    std::string features;               ///< every feature, for the feature list
};

/// What a whole install of a DU count measured, for the figures set against a smaller one.
struct InstallFigures
{
    double seconds = 0;
    double flushes = 0;
    double actionFlushes = 0;
    double syscalls = 0;
    double peakKb = 0;
    double logLines = 0;
};

std::map<int, InstallFigures>& FiguresByDUs()
{
    static std::map<int, InstallFigures> figures;
    return figures;
}

/// The median over the iterations of ours[i] over theirs[i]; 0 without iterations.
double MedianRatio(const std::vector<double>& ours, const std::vector<double>& theirs)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
        ratios.push_back(theirs[i] > 0 ? ours[i] / theirs[i] : 0);
    return benchsupport::Median(ratios);
}

void BM_WholeInstall(benchmark::State& state)
{
    const int dus = static_cast<int>(state.range(0));
    const InstallBench bench(dus, false);
    const DpkgBaseline dpkg(bench.folder, bench.payloads, bench.payloads.size() * PayloadFiles);
    if (!dpkg.Available())
        std::printf("whole_install_bench: dpkg or dpkg-deb is not installed; the dpkg rows are skipped.\n");
    std::map<std::string, double> phases;
    std::vector<double> peaks;
    std::size_t logLines = 0;
    std::vector<double> engineSeconds;
    std::vector<double> dpkgSeconds;
    std::vector<double> dpkgUnsafeSeconds;
    std::vector<double> durableCopySeconds;
    double durableCopyProcessor = 0;
    const benchsupport::PairedTimes times = benchsupport::RunPaired(
        state,
        [&] {
            engineSeconds.push_back(bench.TimeInstall(phases, peaks, logLines));
            return engineSeconds.back();
        },
        [&] {
            const double seconds = bench.TimeBaseline();
            durableCopySeconds.push_back(bench.TimeDurableCopies(durableCopyProcessor));
            if (dpkg.Available())
            {
                dpkgSeconds.push_back(dpkg.TimeInstall(false));
                dpkgUnsafeSeconds.push_back(dpkg.TimeInstall(true));
            }
            return seconds;
        });
    InstallFigures figures;
    figures.seconds = times.MedianOurs();
    const Flushes flushes = bench.CountInstallFlushes();
    figures.flushes = static_cast<double>(flushes.engine);
    figures.actionFlushes = static_cast<double>(flushes.actions);
    if (bench.CountsSyscalls())
        figures.syscalls = bench.CountInstallSyscalls();
    else
        std::printf("whole_install_bench: strace is not installed; the system calls are not counted.\n");
    figures.peakKb = benchsupport::Median(peaks);
    figures.logLines = static_cast<double>(logLines);

    times.ReportMeans(state, "engine_ms", "baseline_ms", 1e3);
    state.counters["ratio"] = times.MedianRatio();
    state.counters["per_du_ms"] = figures.seconds / dus * 1e3;
    for (const auto& phase : phases)
        state.counters[phase.first] =
            benchmark::Counter(phase.second * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["cpu_per_du_ms"] =
        benchmark::Counter(phases["engine_cpu_ms"] * 1e3 / dus, benchmark::Counter::kAvgIterations);
    state.counters["durable_copy_ms"] = benchsupport::Median(durableCopySeconds) * 1e3;
    state.counters["durable_copy_cpu_per_du_ms"] =
        benchmark::Counter(durableCopyProcessor * 1e3 / dus, benchmark::Counter::kAvgIterations);
    state.counters["vs_durable_copy"] = MedianRatio(engineSeconds, durableCopySeconds);
    if (dpkg.Available())
    {
        state.counters["dpkg_ms"] = benchsupport::Median(dpkgSeconds) * 1e3;
        state.counters["dpkg_unsafe_ms"] = benchsupport::Median(dpkgUnsafeSeconds) * 1e3;
        state.counters["vs_dpkg"] = MedianRatio(engineSeconds, dpkgSeconds);
        state.counters["vs_dpkg_unsafe"] = MedianRatio(engineSeconds, dpkgUnsafeSeconds);
    }
    state.counters["flushes"] = figures.flushes;
    state.counters["action_flushes"] = figures.actionFlushes;
    if (figures.syscalls > 0)
        state.counters["syscalls"] = figures.syscalls;
    state.counters["peak_mb"] = figures.peakKb / 1024;
    state.counters["log_lines"] = figures.logLines;

    const auto smaller = FiguresByDUs().find(dus / 5);
    if (smaller != FiguresByDUs().end() && smaller->second.seconds > 0)
    {
        const InstallFigures& base = smaller->second;
        const double moreDUs = dus - smaller->first;
        state.counters["growth_exponent"] =
            std::log(figures.seconds / base.seconds) / std::log(static_cast<double>(dus) / smaller->first);
        state.counters["flushes_per_du"] = (figures.flushes - base.flushes) / moreDUs;
        state.counters["flushes_fixed"] =
            figures.flushes - state.counters["flushes_per_du"].value * static_cast<double>(dus);
        if (figures.syscalls > 0 && base.syscalls > 0)
            state.counters["syscalls_per_du"] = (figures.syscalls - base.syscalls) / moreDUs;
        state.counters["peak_kb_per_du"] = (figures.peakKb - base.peakKb) / moreDUs;
        state.counters["log_lines_per_du"] = (figures.logLines - base.logLines) / moreDUs;
    }
    FiguresByDUs()[dus] = figures;
}

void WholeInstallSizes(benchmark::internal::Benchmark* benchmark)
{
    if (benchsupport::IsSmokeRun())
        benchmark->Arg(20);
    else
        benchmark->Arg(200)->Arg(1000);
}
BENCHMARK(BM_WholeInstall)
    ->ArgName("dus")
    ->Apply(WholeInstallSizes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsupport::Sized(5, 1));

// ---- Beside a writer.

void BM_WholeInstallBesideWriter(benchmark::State& state)
{
    const int dus = static_cast<int>(state.range(0));
    const InstallBench bench(dus, false);
    const int burst = benchsupport::Sized(WriterBurstMiB, 16);
    std::map<std::string, double> phases;
    std::vector<double> peaks;
    std::size_t logLines = 0;
    const benchsupport::PairedTimes times = benchsupport::RunPaired(
        state, [&] { return bench.TimeInstall(phases, peaks, logLines, burst); },
        [&] { return bench.TimeInstall(phases, peaks, logLines); });
    times.ReportMeans(state, "beside_writer_ms", "alone_ms", 1e3);
    state.counters["ratio"] = times.MedianRatio();
    state.counters["writer_burst_mb"] = burst;
    state.counters["writer_mb_per_s"] = WriterMiBPerSecond;
}
BENCHMARK(BM_WholeInstallBesideWriter)
    ->ArgName("dus")
    ->Arg(benchsupport::Sized(200, 20))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsupport::Sized(5, 1));

// ---- The relaunch.

/// posix_spawn of true and its wait: its seconds.
double TimeSpawnTrue()
{
    return benchsupport::Time([] {
        pid_t child = 0;
        char* const argv[] = {const_cast<char*>("true"), nullptr};
        if (posix_spawn(&child, "/bin/true", nullptr, nullptr, argv, environ) != 0)
            throw std::runtime_error("cannot start true");
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("true failed");
    });
}

/// The seconds from start (LocalNow) to the first line at or after line from that
/// begins with text.
double SecondsToLine(const std::vector<LogLine>& lines, const char* text, double start, std::size_t from = 0)
{
    const std::optional<double> time = FindLine(lines, {text}, from);
    if (!time)
        throw std::runtime_error(std::string("the log has no line beginning with \"") + text + "\"");
    return *time - start;
}

/// The index of the first line beginning with text, or the line count.
std::size_t IndexOf(const std::vector<LogLine>& lines, const char* text)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].text.rfind(text, 0) == 0)
            return i;
    return lines.size();
}

/// The line where an engine that runs from the install root decides not to relaunch: an
/// engine that does not relaunch is ready to carry the run on from there.
const char* const ReadyLine =
    "Uninstalling, repair or maintenance - already using installed product definition.";

void BM_Relaunch(benchmark::State& state)
{
    const InstallBench bench(benchsupport::Sized(20, 2), true);
    std::map<std::string, double> ignored;
    std::vector<double> ignoredPeaks;
    std::size_t ignoredLines = 0;
    bench.TimeInstall(ignored, ignoredPeaks, ignoredLines);
    const std::vector<std::string> maintenance{
        "-engine", bench.media.engineFolder, "-bootstrapper", bench.media.baseFolder, "-q", "-i", ProductId,
        "-l",      bench.folder.Sub("logs")};
    std::vector<std::string> direct = maintenance;
    direct[1] = bench.Root() + "InstallData/velmora/";

    // A run's log lines, and when (LocalNow) it was started.
    const auto run = [&](const std::vector<std::string>& arguments, double& start) {
        fs::remove_all(bench.folder.Sub("logs"));
        fs::create_directories(bench.folder.Sub("logs"));
        benchsupport::FlushFileSystem(bench.folder.Path());
        start = LocalNow();
        const testsupport::EngineRun ended = bench.engine.Run(arguments);
        if (!ended.exited || ended.exitCode != 0)
            throw std::runtime_error("the maintenance run ended with " + ended.Describe() + ": " + ended.err);
        // Where the run left its log: the installed engine moves the logs folder into the
        // install root's logs, under a name of its own.
        return ReadLogLines(ended.log);
    };
    const benchsupport::PairedTimes times = benchsupport::RunPaired(
        state,
        [&] {
            double start = 0;
            const std::vector<LogLine> lines = run(maintenance, start);
            const std::size_t relaunch = IndexOf(lines, "Relaunching installed velmora...");
            if (relaunch == lines.size())
                throw std::runtime_error("the maintenance run did not relaunch the installed engine");
            return SecondsToLine(lines, ReadyLine, start, relaunch);
        },
        [&] {
            double start = 0;
            const double spawn = TimeSpawnTrue();
            const std::vector<LogLine> lines = run(direct, start);
            if (IndexOf(lines, "Relaunching installed velmora...") != lines.size())
                throw std::runtime_error("the installed engine relaunched itself");
            return spawn + SecondsToLine(lines, ReadyLine, start);
        });
    times.ReportMeans(state, "relaunch_ms", "spawn_and_start_ms", 1e3);
    state.counters["ratio"] = times.MedianRatio();
    state.counters["overhead_ms"] = (times.MedianOurs() - times.MedianBaseline()) * 1e3;
}
BENCHMARK(BM_Relaunch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(benchsupport::Sized(5, 1));

// ---- The engine lock.

void BM_EngineLock(benchmark::State& state)
{
    const testsupport::TempFolder folder;
    const int rounds = benchsupport::Sized(2000, 20);
    InstallLog::AddFileLogTarget(folder.WSub("velmora.log"), false, InstallLog::ErrorLevel);
    const std::string name = MakeInstalliverseLockName(L"gen.installiverse");
    const std::string plainFile = folder.Sub("plain.lock");
    const int plain = ::open(plainFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (plain < 0)
        throw std::runtime_error("cannot open " + plainFile);
    const benchsupport::PairedTimes times = benchsupport::RunPaired(
        state,
        [&] {
            return benchsupport::Time([&] {
                for (int round = 0; round < rounds; ++round)
                {
                    EngineMutexFailure failure = EngineMutexFailure::None;
                    const boost::shared_ptr<Platform::NamedLock> lock =
                        AcquireEngineMutex(name, "installiverse", failure);
                    if (!lock)
                        throw std::runtime_error("cannot take the engine lock");
                    lock->Unlock();
                }
            });
        },
        [&] {
            return benchsupport::Time([&] {
                for (int round = 0; round < rounds; ++round)
                {
                    if (::flock(plain, LOCK_EX | LOCK_NB) != 0)
                        throw std::runtime_error("flock failed");
                    ::flock(plain, LOCK_UN);
                }
            });
        });
    ::close(plain);
    InstallLog::close();
    state.counters["lock_us"] = times.MedianOurs() / rounds * 1e6;
    state.counters["flock_us"] = times.MedianBaseline() / rounds * 1e6;
    state.counters["ratio"] = times.MedianRatio();
}
BENCHMARK(BM_EngineLock)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsupport::Sized(5, 1));
} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], PeakOfOption) == 0)
        return PeakOf(argv + 2);
    if (argc == 4 && std::strcmp(argv[1], WriteUnflushedOption) == 0)
        return WriteUnflushed(argv[2], std::atoi(argv[3]));
    return benchsupport::RunBenchmarks(argc, argv);
}
