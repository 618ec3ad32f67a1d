/*
 * Runs a helper program with pipes on its standard input and output, so that a test can steer it
 * and wait for what it reports. Go and Unlock write command lines to it, NextLine reads its
 * answers through m_buffer, and Release closes its input. Wait collects the exit status once and
 * keeps it in m_status; while that is negative the process counts as not yet reaped, and only then
 * may its pid be signalled. The destructor kills and reaps a process that was never waited for.
 */
#include "support/platform/LockHolderProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testsupport
{
namespace
{
// Each NextLine and each Wait gets this limit afresh, 30 seconds, so a stuck helper cannot hang
// the test run.
const int TimeoutMs = 30000;

/// Writes to a holder that may have ended already: SIGPIPE is blocked on this thread
/// for the write and a pending one taken back, so the test process never dies of it
/// and the processes it starts keep the default disposition.
void WriteAll(int fd, const std::string& text)
{
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    std::size_t done = 0;
    bool brokenPipe = false;
    while (done < text.size())
    {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            // Only EPIPE comes with a SIGPIPE, so only then is there a signal to take back.
            brokenPipe = written < 0 && errno == EPIPE;
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    if (brokenPipe)
    {
        // Must happen before the old mask is restored, or the pending signal would be delivered at
        // that moment. The zero timeout keeps this from blocking.
        const timespec noWait{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
} // namespace

LockHolderProcess::LockHolderProcess(const std::string& binary, const std::string& lockName, bool waitForGo)
{
    int input[2];
    int output[2];
    // Close-on-exec leaves the child only the copies that dup2 makes at 0 and 1. If it inherited
    // the write end of its own input, it would never see end of file there.
    if (pipe2(input, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    if (pipe2(output, O_CLOEXEC) != 0)
    {
        close(input[0]);
        close(input[1]);
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    std::string name = lockName;
    std::string program = binary;
    std::string flag = "--wait-for-go";
    // argv needs writable strings, hence the local copies. Without the flag the list simply ends
    // one entry earlier.
    char* argv[] = {program.data(), name.data(), waitForGo ? flag.data() : nullptr, nullptr};
    const int spawned = posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are closed here; with output[1] still open in this process, reading would
    // never reach end of file after the child exits.
    close(input[0]);
    close(output[1]);
    m_input = input[1];
    m_output = output[0];
    if (spawned != 0)
    {
        // The destructor does not run when a constructor throws, so the pipe ends are closed by
        // hand. posix_spawn returns its error number, which is why spawned is printed and not
        // errno.
        m_pid = -1;
        CloseInput();
        close(m_output);
        throw std::runtime_error("cannot start " + binary + ": " + std::strerror(spawned));
    }
}

LockHolderProcess::~LockHolderProcess()
{
    // Once reaped, the pid may belong to another process, so it is signalled only while m_status
    // is negative.
    if (m_pid > 0 && m_status < 0)
    {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    CloseInput();
    if (m_output >= 0)
        close(m_output);
}

void LockHolderProcess::Go()
{
    if (m_input >= 0)
        WriteAll(m_input, "go\n");
}

std::string LockHolderProcess::NextLine()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;)
    {
        // One read may bring several lines: from "a\nb\n" this call returns "a" and the next finds
        // "b" without reading.
        const std::size_t end = m_buffer.find('\n');
        if (end != std::string::npos)
        {
            const std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A timeout, the end of output and an empty line all give an empty string.
        if (left.count() <= 0)
            return std::string();
        pollfd poller{m_output, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the deadline is checked
        // again.
        if (poll(&poller, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[256];
        const ssize_t got = read(m_output, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::string();
        m_buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

std::string LockHolderProcess::Unlock()
{
    if (m_input >= 0)
        WriteAll(m_input, "unlock\n");
    // Returns the oldest unread line, so earlier output has to be read before this call for the
    // answer to match.
    return NextLine();
}

void LockHolderProcess::Release()
{
    CloseInput();
}

void LockHolderProcess::Kill()
{
    // Does not reap; a later Wait reports 128 + 9 = 137 if this signal ended the process.
    if (m_pid > 0 && m_status < 0)
        kill(m_pid, SIGKILL);
}

int LockHolderProcess::Wait()
{
    if (m_pid <= 0)
        return -1;
    if (m_status < 0)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
        int status = 0;
        pid_t reaped = 0;
        while ((reaped = waitpid(m_pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Still running at the deadline: it is killed, and the blocking waitpid then collects it.
        if (reaped == 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_status = status;
    }
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
}

void LockHolderProcess::CloseInput()
{
    if (m_input >= 0)
        close(m_input);
    // Makes a second close harmless and turns later Go and Unlock writes into no-ops.
    m_input = -1;
}
} // namespace testsupport
