// The console plug-ins (samples/console) under test: standard input fed through a pipe,
// standard output and error caught in files, and the plug-ins copied into a UI folder.
#pragma once

#include "support/platform/TempFolder.h"
#include "support/platform/TestData.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace uitest
{
/// Copies the console plug-in (as built into the build's UI folder) into `folder`.
inline void CopyConsolePlugin(testsupport::TempFolder& temp, const std::string& folder,
                              const std::string& name)
{
    temp.WriteFile(folder + name, testsupport::ReadFile(std::string(VELMORA_CONSOLE_UI_DIR) + "/" + name));
}

/// While it lives, standard input reads `input` through a pipe and then its end, and
/// standard output and error go to files in `folder`; Restore (or the destructor) puts
/// the three back. The input must fit into the pipe (a few kilobytes).
class RedirectedConsole
{
  public:
    RedirectedConsole(const std::string& input, const std::string& folder)
        : m_outPath(folder + "stdout.txt"), m_errPath(folder + "stderr.txt")
    {
        std::fflush(stdout);
        std::fflush(stderr);
        int pipeEnds[2] = {-1, -1};
        EXPECT_EQ(0, ::pipe(pipeEnds));
        EXPECT_EQ(static_cast<ssize_t>(input.size()), ::write(pipeEnds[1], input.data(), input.size()));
        ::close(pipeEnds[1]);
        const int out = ::open(m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_TRUE(out >= 0 && err >= 0) << folder;
        const int replacements[3] = {pipeEnds[0], out, err};
        for (int fd = 0; fd < 3; ++fd)
        {
            m_saved[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
            ::dup2(replacements[fd], fd);
            ::close(replacements[fd]);
        }
    }

    ~RedirectedConsole()
    {
        Restore();
    }

    RedirectedConsole(const RedirectedConsole&) = delete;
    RedirectedConsole& operator=(const RedirectedConsole&) = delete;

    void Restore()
    {
        if (m_restored)
            return;
        m_restored = true;
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd = 0; fd < 3; ++fd)
        {
            ::dup2(m_saved[fd], fd);
            ::close(m_saved[fd]);
        }
    }

    std::string Out() const
    {
        return Read(m_outPath);
    }

    std::string Err() const
    {
        return Read(m_errPath);
    }

  private:
    static std::string Read(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string m_outPath;
    std::string m_errPath;
    int m_saved[3] = {-1, -1, -1};
    bool m_restored = false;
};
} // namespace uitest
