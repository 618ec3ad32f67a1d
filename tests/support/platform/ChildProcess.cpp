#include "support/platform/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport
{
namespace
{
const int BodyThrew = 70;

ChildEnd EndOf(int status)
{
    ChildEnd end;
    if (WIFEXITED(status))
    {
        end.how = ChildEnd::How::Exited;
        end.code = WEXITSTATUS(status);
    }
    else if (WIFSIGNALED(status))
    {
        end.how = ChildEnd::How::Signaled;
        end.code = WTERMSIG(status);
    }
    return end;
}
} // namespace

std::string ChildEnd::Text() const
{
    switch (how)
    {
    case How::Exited:
        return "exit " + std::to_string(code);
    case How::Signaled:
        return "signal " + std::to_string(code);
    case How::TimedOut:
        return "timed out";
    }
    return "?";
}

void ChildPoint::Reached()
{
    const char byte = 'p';
    if (write(m_fd, &byte, 1) != 1)
        _exit(71);
    for (int second = 0; second < 60; ++second)
        sleep(1);
}

ChildProcess::ChildProcess(const std::function<int(ChildPoint& point)>& body)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
    {
        ADD_FAILURE() << "cannot make a pipe: " << std::strerror(errno);
        return;
    }
    m_pid = fork();
    if (m_pid < 0)
    {
        ADD_FAILURE() << "cannot fork: " << std::strerror(errno);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return;
    }
    if (m_pid == 0)
    {
        close(pipeEnds[0]);
        ChildPoint point(pipeEnds[1]);
        int code = BodyThrew;
        try
        {
            code = body(point);
        }
        catch (const std::exception& exception)
        {
            std::fprintf(stderr, "child process: %s\n", exception.what());
        }
        catch (...)
        {
        }
        // No exit handlers or static destructors of the test's copy run in the child.
        _exit(code);
    }
    close(pipeEnds[1]);
    m_point = pipeEnds[0];
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment)
{
    // Everything the child needs is made before fork: it only calls exec.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable)
    {
        const std::string text(*variable);
        if (environment.count(text.substr(0, text.find('='))) == 0)
            variables.push_back(text);
    }
    for (const auto& [name, value] : environment)
        variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    m_pid = fork();
    if (m_pid < 0)
    {
        ADD_FAILURE() << "cannot fork: " << std::strerror(errno);
        return;
    }
    if (m_pid == 0)
    {
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && !m_reaped)
    {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    if (m_point >= 0)
        close(m_point);
}

ChildEnd ChildProcess::Wait(std::chrono::milliseconds timeout)
{
    if (m_pid <= 0 || m_reaped)
        return m_end;
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        int status = 0;
        const pid_t ended = waitpid(m_pid, &status, WNOHANG);
        if (ended == m_pid)
        {
            m_reaped = true;
            m_end = EndOf(status);
            return m_end;
        }
        if (ended < 0 && errno != EINTR)
        {
            m_reaped = true;
            return m_end;
        }
        if (std::chrono::steady_clock::now() >= until)
            break;
        usleep(5000);
    }
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_reaped = true;
    m_end = ChildEnd();
    return m_end;
}

ChildEnd ChildProcess::KillAtPoint(std::chrono::milliseconds timeout)
{
    if (m_pid <= 0 || m_reaped || m_point < 0)
        return Wait(timeout);
    pollfd watched{m_point, POLLIN, 0};
    int ready = 0;
    do
        ready = poll(&watched, 1, static_cast<int>(timeout.count()));
    while (ready < 0 && errno == EINTR);
    char byte = 0;
    if (ready == 1 && read(m_point, &byte, 1) == 1)
        kill(m_pid, SIGKILL);
    // Otherwise the child ended first (the pipe closed) or the time ran out (Wait kills).
    return Wait(ready == 0 ? std::chrono::milliseconds(0) : timeout);
}
} // namespace testsupport
