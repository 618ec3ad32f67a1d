#include "velmora/main/TemporaryFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

std::string SystemTemporaryFolder()
{
    const char* hook = std::getenv("VELMORA_TEST_SYSTEM_TMPDIR");
    return hook != nullptr && *hook != '\0' ? hook : "/tmp";
}

std::string UseUsableTemporaryFolder()
{
    const char* variable = std::getenv("TMPDIR");
    if (variable == nullptr)
        return std::string();
    const std::string folder = variable;
    std::string reason;
    struct stat status = {};
    // An empty or relative TMPDIR names no one folder: the log, the engine copy an
    // uninstall moves out and the RunOnce value naming it would land wherever the run
    // happened to start, and a later run started elsewhere would never find them.
    if (folder.empty())
        reason = "an empty path";
    else if (folder[0] != '/')
        reason = "a relative path";
    else if (::stat(folder.c_str(), &status) != 0)
        reason = std::strerror(errno);
    else if (!S_ISDIR(status.st_mode))
        reason = "not a folder";
    else if (::access(folder.c_str(), W_OK | X_OK) != 0)
        reason = std::strerror(errno);
    if (reason.empty())
        return std::string();
    // Every part of the run, and every program it starts (the installed engine, the
    // actions' own), then agrees on one folder that works.
    const std::string system = SystemTemporaryFolder();
    ::setenv("TMPDIR", system.c_str(), 1);
    return "TMPDIR names " + (folder.empty() ? std::string("\"\"") : folder) +
           ", which is not a folder this user can write to (" + reason +
           "); using the system's temporary folder " + system + " instead.";
}
