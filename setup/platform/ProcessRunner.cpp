#include "platform/ProcessRunner.h"

#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "platform/ServiceSlot.h"

#include <Poco/Exception.h>
#include <Poco/Process.h>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
/// What a wait reports of a child a signal ended: 256 + the signal, as Poco::Process does.
const int SignalledBase = 256;

/// The name of the handed-over file, as /proc and the file-step hook's lines show it.
const char* const HandedOverFileName = "velmora-handed-over";

std::string SystemText(int error)
{
    return std::strerror(error);
}

bool WriteAll(Platform::IFileSystem& fileSystem, int fd, const std::string& data)
{
    std::size_t written = 0;
    while (written < data.size())
    {
        const ssize_t count = fileSystem.Write(fd, data.data() + written, data.size() - written);
        if (count < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

/// Waits for the started child and answers how it ended (256 + the signal for one a
/// signal ended); -1 after an Error line when the wait failed. Leaves SIGINT and SIGTERM
/// ignored, as after a start through Poco: the engine outlives an interrupt while its
/// child runs.
int WaitForChild(const std::string& program, pid_t pid)
{
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
    {
        if (errno != EINTR)
        {
            InstallLog::Error("Could not wait for process " + program + ": " + SystemText(errno));
            return -1;
        }
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return SignalledBase + WTERMSIG(status);
}

/// Starts the program with the file `handed` on HandedOverDescriptor and no other
/// descriptor above standard error, SIGINT and SIGTERM at their default handling and no
/// signal blocked, and waits for it. -1 after an Error line when it could not be started.
int SpawnHandingOverAndWait(const std::string& program, const std::vector<std::string>& arguments, int handed)
{
    // dup2 onto itself would leave the descriptor closed on exec: the file goes to its
    // place from another number.
    int source = handed;
    int moved = -1;
    if (handed == HandedOverDescriptor)
    {
        moved = ::fcntl(handed, F_DUPFD_CLOEXEC, HandedOverDescriptor + 1);
        if (moved < 0)
        {
            InstallLog::Error("Could not start process " + program + ": " + SystemText(errno));
            return -1;
        }
        source = moved;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, source, HandedOverDescriptor);
    posix_spawn_file_actions_addclosefrom_np(&actions, HandedOverDescriptor + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (moved >= 0)
        ::close(moved);
    if (error != 0)
    {
        InstallLog::Error("Could not start process " + program + ": " + SystemText(error));
        return -1;
    }
    return WaitForChild(program, pid);
}

/// Closes every descriptor from `first` up but those in `kept` (sorted, each at least
/// `first`). Only system calls: it runs in a child between fork and exec.
void CloseDescriptorsBut(unsigned first, const unsigned (&kept)[2], unsigned limit)
{
    for (const unsigned keep : kept)
    {
        if (first < keep && ::close_range(first, keep - 1, 0) != 0)
            for (unsigned fd = first; fd < keep; ++fd)
                ::close(static_cast<int>(fd));
        first = keep + 1;
    }
    if (::close_range(first, ~0U, 0) != 0)
        for (unsigned fd = first; fd < limit; ++fd)
            ::close(static_cast<int>(fd));
}

/// As SpawnHandingOverAndWait, for a program given by its open descriptor: posix_spawn runs
/// only a path, and "/proc/self/fd/N" names a descriptor its child closes before it runs
/// the program (every one above the handed-over file goes). The child here keeps standard
/// input, output and error, the file on HandedOverDescriptor, the program's descriptor and
/// the pipe that reports a failed start (both close-on-exec), and runs the program with
/// fexecve. Between fork and exec it makes system calls only.
int ForkHandingOverAndWait(const std::string& program, int programDescriptor,
                           const std::vector<std::string>& arguments, int handed)
{
    const auto failed = [&program](int error) {
        InstallLog::Error("Could not start process " + program + ": " + SystemText(error));
        return -1;
    };
    // Each of the child's descriptors above HandedOverDescriptor, where putting the file
    // in its place closes none of them.
    const auto fileSystem = Platform::GetRealFileSystem();
    Platform::ScopedDescriptor source(*fileSystem,
                                      ::fcntl(handed, F_DUPFD_CLOEXEC, HandedOverDescriptor + 1));
    Platform::ScopedDescriptor engine(*fileSystem,
                                      ::fcntl(programDescriptor, F_DUPFD_CLOEXEC, HandedOverDescriptor + 1));
    int report[2] = {-1, -1};
    if (source.get() < 0 || engine.get() < 0 || ::pipe2(report, O_CLOEXEC) != 0)
        return failed(errno);
    Platform::ScopedDescriptor reader(*fileSystem, report[0]);
    Platform::ScopedDescriptor writer(*fileSystem,
                                      ::fcntl(report[1], F_DUPFD_CLOEXEC, HandedOverDescriptor + 1));
    const int dupError = errno;
    ::close(report[1]);
    if (writer.get() < 0)
        return failed(dupError);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    unsigned kept[2] = {static_cast<unsigned>(engine.get()), static_cast<unsigned>(writer.get())};
    if (kept[0] > kept[1])
        std::swap(kept[0], kept[1]);
    struct rlimit limit = {};
    const unsigned openLimit = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                                   ? static_cast<unsigned>(limit.rlim_cur)
                                   : 65536;

    // No handler of the engine's may run in the child before its dispositions are reset.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        if (::dup2(source.get(), HandedOverDescriptor) >= 0)
        {
            CloseDescriptorsBut(HandedOverDescriptor + 1, kept, openLimit);
            // As posix_spawn leaves them: the engine's handlers at their default (exec
            // would, but a signal could come first), and SIGINT and SIGTERM too.
            struct sigaction defaults = {};
            defaults.sa_handler = SIG_DFL;
            for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
            {
                struct sigaction current = {};
                if (::sigaction(signalNumber, nullptr, &current) == 0 &&
                    (signalNumber == SIGINT || signalNumber == SIGTERM || current.sa_handler != SIG_IGN))
                    ::sigaction(signalNumber, &defaults, nullptr);
            }
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::fexecve(engine.get(), argv.data(), environ);
        }
        const int error = errno;
        static_cast<void>(::write(writer.get(), &error, sizeof error));
        ::_exit(127);
    }
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0)
        return failed(forkError);
    writer.close();
    int error = 0;
    ssize_t count = 0;
    while ((count = ::read(reader.get(), &error, sizeof error)) < 0 && errno == EINTR)
    {
    }
    if (count == static_cast<ssize_t>(sizeof error))
    {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        return failed(error);
    }
    return WaitForChild(program, pid);
}

class PocoProcessRunner final : public IProcessRunner
{
  public:
    int RunAndWait(const std::string& program, const std::vector<std::string>& arguments) override
    {
        // Ignored dispositions survive exec, so a child started after an earlier
        // launch would ignore interrupts too. Restore the default around the start.
        const bool intIgnored = RestoreDefaultIfIgnored(SIGINT);
        const bool termIgnored = RestoreDefaultIfIgnored(SIGTERM);
        try
        {
            Poco::ProcessHandle handle = Poco::Process::launch(program, arguments);
            IgnoreInterrupts();
            return handle.wait();
        }
        catch (const Poco::Exception& exception)
        {
            if (intIgnored)
                std::signal(SIGINT, SIG_IGN);
            if (termIgnored)
                std::signal(SIGTERM, SIG_IGN);
            InstallLog::Error("Could not start process " + program + ": " + exception.displayText());
            return -1;
        }
    }

    int RunAndWaitHandingOver(const std::string& program, int programDescriptor,
                              const std::vector<std::string>& arguments, const std::string& content) override
    {
        // No name on any file system: nothing of it is left to remove whenever either
        // process ends. The mode keeps it from other users who could reach the
        // descriptor through /proc.
        const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
        Platform::ScopedDescriptor file(*fileSystem, ::memfd_create(HandedOverFileName, MFD_CLOEXEC));
        if (file.get() < 0 || fileSystem->ChangeMode(file.get(), S_IRUSR | S_IWUSR) != 0 ||
            !WriteAll(*fileSystem, file.get(), content) || ::lseek(file.get(), 0, SEEK_SET) != 0)
        {
            InstallLog::Error("Could not hand a file over to process " + program + ": " + SystemText(errno));
            return -1;
        }
        if (programDescriptor >= 0)
            return ForkHandingOverAndWait(program, programDescriptor, arguments, file.get());
        return SpawnHandingOverAndWait(program, arguments, file.get());
    }

  private:
    static bool RestoreDefaultIfIgnored(int signalNumber)
    {
        struct sigaction current = {};
        if (sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler != SIG_IGN)
            return false;
        std::signal(signalNumber, SIG_DFL);
        return true;
    }

    static void IgnoreInterrupts()
    {
        std::signal(SIGINT, SIG_IGN);
        std::signal(SIGTERM, SIG_IGN);
    }
};

Platform::ServiceSlot<boost::shared_ptr<IProcessRunner>>& RunnerSlot()
{
    static Platform::ServiceSlot<boost::shared_ptr<IProcessRunner>> slot(
        boost::make_shared<PocoProcessRunner>());
    return slot;
}
} // namespace

boost::shared_ptr<IProcessRunner> GetProcessRunner()
{
    return RunnerSlot().Get();
}

boost::shared_ptr<IProcessRunner> SetProcessRunner(const boost::shared_ptr<IProcessRunner>& runner)
{
    return RunnerSlot().Set(runner);
}
