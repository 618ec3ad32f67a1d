// Runs the built Velmora binary as a child process inside a test's temporary folder and
// reports what a user would see of the run.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace testsupport
{
class TempFolder;

/// How one run of the engine ended and what it wrote.
struct EngineRun
{
    /// True when the process exited (exitCode holds its code); false when a signal
    /// ended it (signal holds the number).
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
    /// The watchdog killed the run (it then reads as ended by SIGKILL).
    bool timedOut = false;
    std::string out;
    std::string err;
    /// The run's log file: "velmora.log" in the folder given with "-l", else the newest
    /// "velmora.log" the run made in a folder of the temporary folder; followed into an
    /// install root's "InstallData/logs/" below the TempFolder when the run moved it
    /// there (under the folder's name, or with the ".1", ".2", ... the engine appends
    /// when that name is taken); "" when none.
    std::string log;
    std::string logPath;
    /// The binary and its arguments, each argument holding a blank in single quotes.
    std::string commandLine;

    /// "exit 2", "signal 9", "timed out": for test messages.
    std::string Describe() const;
};

/// How often a fragment occurs in a text, such as a run's output or log.
std::size_t Count(const std::string& text, const std::string& fragment);

/// Starts the engine binary with an argument vector (never a shell) from a working
/// folder inside the TempFolder, whose variables (TMPDIR, VELMORA_REGISTRY_DIR,
/// XDG_STATE_HOME, the restart recorder) the child inherits, and sets for it:
/// VELMORA_MESSAGE_BOX=headless, VELMORA_LOCK_DIR (a folder of its own unless
/// SetLockFolder shares one between runs), LC_ALL=C.UTF-8. The child's stdin is a pipe
/// holding the SetInput text and then closed, so nothing it reads ever waits. A watchdog
/// kills a run that outlives its time-out, which then fails the caller's expectations
/// instead of hanging.
///
///     testsupport::TempFolder folder;
///     testsupport::EngineRunner engine(folder);
///     const testsupport::EngineRun run = engine.Run({"-l", folder.Sub("logs"), "-zzz"});
///     EXPECT_EQ(2, run.exitCode) << run.Describe();
///
/// Used from the test's main thread; a runner may start any number of runs in turn.
class EngineRunner
{
  public:
    EngineRunner(const TempFolder& folder, const std::string& binary);
#ifdef VELMORA_ENGINE_BINARY
    /// The binary this build made (suites that run it get its path at build time).
    explicit EngineRunner(const TempFolder& folder) : EngineRunner(folder, VELMORA_ENGINE_BINARY)
    {
    }
#endif

    /// A runner of another binary (a launcher) with this one's settings: lock folder,
    /// variables, input and time-out.
    EngineRunner ForBinary(const std::string& binary) const;

    /// The lock folder of later runs (created when missing); share one between runners to
    /// let their runs contend for the same locks.
    void SetLockFolder(const std::string& folder);
    const std::string& LockFolder() const
    {
        return m_lockFolder;
    }
    /// Sets a variable for later runs, over the defaults above.
    void SetEnvironment(const std::string& name, const std::string& value);
    /// Unsets a variable for later runs.
    void UnsetEnvironment(const std::string& name);
    /// Later runs find the content in a file no path names (a file in memory, mode 0600),
    /// open on their descriptor 3 and read from its start, as a relaunching engine hands
    /// its properties over; StopHandingOver ends it.
    void HandOver(const std::string& content);
    void StopHandingOver();
    /// What later runs read on their standard input before its end (default: nothing);
    /// at most 4096 bytes, which the pipe takes without waiting for the child.
    void SetInput(const std::string& text);
    /// Later runs write their standard error to a terminal (a pseudo-terminal this
    /// runner reads) instead of a pipe, or to a pipe again; `err` then holds what the
    /// terminal showed, each line ending in "\n" as the engine wrote it.
    void SetErrorOnTerminal(bool onTerminal);
    /// The longest a run may take (default 60 seconds).
    void SetTimeout(std::chrono::milliseconds timeout);
    /// The working folder of the child (default: "work" in the TempFolder).
    const std::string& WorkingFolder() const
    {
        return m_workingFolder;
    }

    /// Runs the binary with the arguments (argv[0] is the binary's path) and waits for
    /// it, at most the time-out.
    EngineRun Run(const std::vector<std::string>& arguments) const;

  private:
    std::string m_binary;
    /// The TempFolder's own path, searched for a logs folder a run moved.
    std::string m_testFolder;
    std::string m_temporaryFolder;
    std::string m_workingFolder;
    std::string m_lockFolder;
    std::map<std::string, std::string> m_setVariables;
    std::vector<std::string> m_unsetVariables;
    std::string m_input;
    bool m_errorOnTerminal = false;
    bool m_handsOver = false;
    std::string m_handedOver;
    std::chrono::milliseconds m_timeout;
};
} // namespace testsupport
