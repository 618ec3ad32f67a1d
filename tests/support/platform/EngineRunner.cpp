#include "support/platform/EngineRunner.h"

#include "support/platform/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport
{
namespace
{
const char* const LogFileName = "velmora.log";

/// A pipe whose ends close with it; both ends close on exec, so only what the child
/// duplicates onto its standard streams reaches the engine.
struct Pipe
{
    Pipe()
    {
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    ~Pipe()
    {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void CloseRead()
    {
        if (ends[0] >= 0)
            close(ends[0]);
        ends[0] = -1;
    }
    void CloseWrite()
    {
        if (ends[1] >= 0)
            close(ends[1]);
        ends[1] = -1;
    }

    int ends[2] = {-1, -1};
};

/// A pseudo-terminal: the terminal's side (the child's standard error) and the side this
/// process reads what it shows from; both close on exec and with it.
struct Terminal
{
    Terminal()
    {
        char name[128];
        reader = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (reader < 0 || grantpt(reader) != 0 || unlockpt(reader) != 0 ||
            ptsname_r(reader, name, sizeof name) != 0 ||
            (terminal = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0)
            throw std::runtime_error(std::string("pseudo-terminal: ") + std::strerror(errno));
    }
    ~Terminal()
    {
        CloseTerminal();
        if (reader >= 0)
            close(reader);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void CloseTerminal()
    {
        if (terminal >= 0)
            close(terminal);
        terminal = -1;
    }

    int reader = -1;
    int terminal = -1;
};

/// What a terminal showed, with the "\r\n" it makes of each line end back to "\n".
std::string WithoutCarriageReturns(std::string text)
{
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.erase(at, 1);
    return text;
}

std::string Absolute(const std::string& path, const std::string& base)
{
    return !path.empty() && path[0] == '/' ? path : base + "/" + path;
}

/// Keeps in newest the newest "velmora.log" directly inside a folder of folder whose entry
/// accept takes, if it is newer than what newest holds already.
void KeepNewestLog(const std::filesystem::path& folder,
                   const std::function<bool(const std::filesystem::directory_entry&)>& accept,
                   std::string& newest, std::filesystem::file_time_type& newestTime)
{
    namespace fs = std::filesystem;
    std::error_code listError;
    for (fs::directory_iterator entry(folder, listError), end; !listError && entry != end;
         entry.increment(listError))
    {
        if (!accept(*entry))
            continue;
        const fs::path candidate = entry->path() / LogFileName;
        std::error_code error;
        const fs::file_time_type time = fs::last_write_time(candidate, error);
        if (error)
            continue;
        if (newest.empty() || time > newestTime)
        {
            newest = candidate.string();
            newestTime = time;
        }
    }
}

/// The log of a run given no "-l": the newest "velmora.log" directly inside a folder of
/// the temporary folder (the engine names that folder by the time of the run).
std::string FindRunLog(const std::string& temporaryFolder)
{
    std::string newest;
    std::filesystem::file_time_type newestTime;
    KeepNewestLog(
        temporaryFolder, [](const std::filesystem::directory_entry&) { return true; }, newest, newestTime);
    return newest;
}

/// Whether a folder's name is the name a logs folder was moved under: the name itself, or
/// the name with the ".1", ".2", ... the engine appends when another run's folder holds it.
bool IsMovedLogsFolderName(const std::string& folderName, const std::string& name)
{
    if (folderName.compare(0, name.size(), name) != 0)
        return false;
    if (folderName.size() == name.size())
        return true;
    return folderName.size() > name.size() + 1 && folderName[name.size()] == '.' &&
           folderName.find_first_not_of("0123456789", name.size() + 1) == std::string::npos;
}

/// Where a run moved its logs folder: an install root's "InstallData/logs/<name>/" below
/// the test's folder, the folder keeping its name (with a suffix when it was taken); the
/// newest such "velmora.log", and any when name is empty. "" when there is none.
std::string FindMovedRunLog(const std::string& testFolder, const std::string& name)
{
    namespace fs = std::filesystem;
    std::error_code error;
    std::string newest;
    fs::file_time_type newestTime;
    // The rest of an "InstallData" folder (the DU cache, the engine's copy) holds no logs:
    // only its "logs" folder is read, and the walk goes on beside it. Like the walk, it
    // follows no link to a folder.
    const auto movedLogsFolder = [&name](const fs::directory_entry& folder) {
        std::error_code typeError;
        return folder.symlink_status(typeError).type() == fs::file_type::directory &&
               (name.empty() || IsMovedLogsFolderName(folder.path().filename().string(), name));
    };
    fs::recursive_directory_iterator entry(testFolder, fs::directory_options::skip_permission_denied, error);
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error))
    {
        std::error_code typeError;
        if (entry->path().filename() == "InstallData" &&
            entry->symlink_status(typeError).type() == fs::file_type::directory)
        {
            entry.disable_recursion_pending();
            const fs::path logs = entry->path() / "logs";
            if (fs::symlink_status(logs, typeError).type() == fs::file_type::directory)
                KeepNewestLog(logs, movedLogsFolder, newest, newestTime);
        }
    }
    return newest;
}

/// The newer of two log files ("" for none).
std::string Newer(const std::string& first, const std::string& second)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (first.empty() || second.empty())
        return first.empty() ? second : first;
    const fs::file_time_type firstTime = fs::last_write_time(first, error);
    const fs::file_time_type secondTime = fs::last_write_time(second, error);
    return error || secondTime > firstTime ? second : first;
}

/// Reads both streams of the child until they end or the deadline passes; answers false
/// at the deadline.
bool Drain(int outFd, int errFd, std::string& out, std::string& err,
           std::chrono::steady_clock::time_point deadline)
{
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    while (fds[0].fd >= 0 || fds[1].fd >= 0)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR)
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        for (int i = 0; i < 2; ++i)
        {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0)
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                fds[i].fd = -1;
        }
    }
    return true;
}
} // namespace

std::size_t Count(const std::string& text, const std::string& fragment)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1))
        ++count;
    return count;
}

std::string EngineRun::Describe() const
{
    std::string text = timedOut ? "timed out"
                       : exited ? "exit " + std::to_string(exitCode)
                                : "signal " + std::to_string(signal);
    return text + "\n--- stdout\n" + out + "--- stderr\n" + err + "--- log " + logPath + "\n" + log;
}

EngineRunner::EngineRunner(const TempFolder& folder, const std::string& binary)
    : m_binary(binary), m_testFolder(folder.Path()), m_temporaryFolder(folder.Sub("tmp")),
      m_workingFolder(folder.Sub("work")), m_timeout(std::chrono::seconds(60))
{
    std::filesystem::create_directories(m_workingFolder);
    SetLockFolder(folder.Sub("locks"));
    m_setVariables["VELMORA_MESSAGE_BOX"] = "headless";
    m_setVariables["LC_ALL"] = "C.UTF-8";
}

EngineRunner EngineRunner::ForBinary(const std::string& binary) const
{
    EngineRunner runner(*this);
    runner.m_binary = binary;
    return runner;
}

void EngineRunner::SetLockFolder(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    m_lockFolder = folder;
    m_setVariables["VELMORA_LOCK_DIR"] = folder;
}

void EngineRunner::SetEnvironment(const std::string& name, const std::string& value)
{
    m_unsetVariables.erase(std::remove(m_unsetVariables.begin(), m_unsetVariables.end(), name),
                           m_unsetVariables.end());
    m_setVariables[name] = value;
}

void EngineRunner::UnsetEnvironment(const std::string& name)
{
    m_setVariables.erase(name);
    m_unsetVariables.push_back(name);
}

void EngineRunner::HandOver(const std::string& content)
{
    m_handsOver = true;
    m_handedOver = content;
}

void EngineRunner::StopHandingOver()
{
    m_handsOver = false;
    m_handedOver.clear();
}

void EngineRunner::SetInput(const std::string& text)
{
    if (text.size() > 4096)
        throw std::invalid_argument("EngineRunner::SetInput: more than 4096 bytes");
    m_input = text;
}

void EngineRunner::SetErrorOnTerminal(bool onTerminal)
{
    m_errorOnTerminal = onTerminal;
}

void EngineRunner::SetTimeout(std::chrono::milliseconds timeout)
{
    m_timeout = timeout;
}

EngineRun EngineRunner::Run(const std::vector<std::string>& arguments) const
{
    // The command line and the environment of the child.
    std::vector<std::string> argvTexts{m_binary};
    argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argvTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    std::vector<std::string> environmentTexts;
    for (char** variable = environ; *variable != nullptr; ++variable)
    {
        const std::string text = *variable;
        const std::string name = text.substr(0, text.find('='));
        if (m_setVariables.count(name) == 0 &&
            std::find(m_unsetVariables.begin(), m_unsetVariables.end(), name) == m_unsetVariables.end())
            environmentTexts.push_back(text);
    }
    for (const auto& [name, value] : m_setVariables)
        environmentTexts.push_back(name + "=" + value);
    std::vector<char*> environment;
    for (std::string& text : environmentTexts)
        environment.push_back(text.data());
    environment.push_back(nullptr);

    Pipe input;
    Pipe output;
    Pipe errors;
    std::unique_ptr<Terminal> terminal;
    if (m_errorOnTerminal)
        terminal = std::make_unique<Terminal>();
    // Spawned, not forked: a fork copies the page tables of this process (large under the
    // sanitizers) and makes each page it writes afterwards fault once more; a spawn shares
    // them until the engine is running. The child's standard streams are the pipes, its
    // folder the working folder, and descriptors the test process opened without
    // close-on-exec stay out of the engine.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.ends[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, terminal ? terminal->terminal : errors.ends[1], STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, m_workingFolder.c_str());
    // The handed-over file on descriptor 3, from a number above it (dup2 onto itself
    // would leave it closed on exec).
    int handed = -1;
    if (m_handsOver)
    {
        const int made = memfd_create("handed-over", MFD_CLOEXEC);
        if (made < 0 || fchmod(made, 0600) != 0 ||
            write(made, m_handedOver.data(), m_handedOver.size()) !=
                static_cast<ssize_t>(m_handedOver.size()) ||
            lseek(made, 0, SEEK_SET) != 0 || (handed = fcntl(made, F_DUPFD_CLOEXEC, 10)) < 0)
            throw std::runtime_error(std::string("EngineRunner: cannot hand a file over: ") +
                                     std::strerror(errno));
        close(made);
        posix_spawn_file_actions_adddup2(&actions, handed, 3);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, m_handsOver ? 4 : 3);
    pid_t child = -1;
    const int spawnError =
        posix_spawn(&child, m_binary.c_str(), &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (handed >= 0)
        close(handed);
    if (spawnError == EAGAIN || spawnError == ENOMEM)
        throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(spawnError));
    // A pipe takes this much at once, so the write never waits for the child to read; the
    // read end stays open here until it is written, so a child that is gone already
    // cannot make it fail with SIGPIPE.
    for (std::size_t written = 0; written < m_input.size();)
    {
        const ssize_t count = write(input.ends[1], m_input.data() + written, m_input.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        written += static_cast<std::size_t>(count);
    }
    input.CloseRead();
    input.CloseWrite();
    output.CloseWrite();
    errors.CloseWrite();
    // The terminal ends, and its reader with it, once the child and what it started let
    // it go.
    if (terminal)
        terminal->CloseTerminal();

    EngineRun run;
    for (const std::string& text : argvTexts)
    {
        if (!run.commandLine.empty())
            run.commandLine += ' ';
        run.commandLine += text.find_first_of(" \t") == std::string::npos ? text : "'" + text + "'";
    }
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    if (!Drain(output.ends[0], terminal ? terminal->reader : errors.ends[0], run.out, run.err, deadline))
    {
        if (spawnError == 0)
            kill(child, SIGKILL);
        run.timedOut = true;
    }
    // A binary that cannot be run ends as a child that could not exec it would.
    int status = 127 << 8;
    while (spawnError == 0 && waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (terminal)
        run.err = WithoutCarriageReturns(run.err);
    run.exited = WIFEXITED(status);
    run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;

    // The engine takes the last "-l" given. A run that installs something moves its
    // logs folder into the install root, where the log is followed.
    std::string logFolder;
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
    {
        if (arguments[i] == "-l")
            logFolder = Absolute(arguments[++i], m_workingFolder);
    }
    if (!logFolder.empty())
    {
        while (logFolder.size() > 1 && logFolder.back() == '/')
            logFolder.pop_back();
        run.logPath = logFolder + "/" + LogFileName;
        if (!std::filesystem::exists(run.logPath))
        {
            const std::string moved =
                FindMovedRunLog(m_testFolder, std::filesystem::path(logFolder).filename().string());
            if (!moved.empty())
                run.logPath = moved;
        }
    }
    else
    {
        run.logPath = Newer(FindRunLog(m_temporaryFolder), FindMovedRunLog(m_testFolder, ""));
    }
    if (!run.logPath.empty())
        run.log = ReadFile(run.logPath);
    return run;
}
} // namespace testsupport
