/*
 * Runs a test's function in a forked child that gives up root first, and carries its text answer
 * back through a pipe. The parent reads to the end of the pipe, reaps the child, and looks at the
 * exit status only when no text came. The folder helper belongs in the parent, while it may still
 * give a folder to the identity the child takes. The reach check belongs in the child, since it
 * tests the permissions of whoever calls it.
 */
#include "support/platform/OrdinaryUser.h"

#include "support/platform/TempFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport
{
namespace
{
struct Identity
{
    uid_t user;
    gid_t group;
};

Identity OrdinaryIdentity()
{
    if (::geteuid() != 0)
        return {::geteuid(), ::getegid()};
    const passwd* nobody = ::getpwnam("nobody");
    // Without a passwd entry a fixed numeric pair serves, as setuid and chown accept ids that have
    // no account.
    return nobody != nullptr ? Identity{nobody->pw_uid, nobody->pw_gid} : Identity{65534, 65534};
}

std::string BecomeOrdinaryUser()
{
    if (::geteuid() != 0)
        return std::string();
    const Identity identity = OrdinaryIdentity();
    // The user goes last: once setuid has given up root, setgroups and setgid would be refused.
    if (::setgroups(0, nullptr) != 0 || ::setgid(identity.group) != 0 || ::setuid(identity.user) != 0)
        return std::string("cannot become the ordinary user: ") + std::strerror(errno);
    return std::string();
}

/// "<path> (owner <uid>, mode <octal>)", or the path alone when it cannot be looked at.
std::string Described(const std::string& path)
{
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0)
        return path;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(status.st_mode & 07777));
    return path + " (owner " + std::to_string(status.st_uid) + ", mode " + mode + ")";
}

void WriteToParent(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size())
    {
        // write may take fewer bytes than asked, so the next call starts after those already sent.
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += static_cast<std::size_t>(written);
    }
}
} // namespace

std::string RunAsOrdinaryUser(const std::function<std::string()>& body)
{
    int channel[2];
    // Close-on-exec keeps a program started by the body from holding the write end open, which
    // would keep the parent's read from ending.
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return std::string("cannot make a pipe: ") + std::strerror(errno);
    const pid_t child = ::fork();
    if (child < 0)
        return std::string("cannot fork: ") + std::strerror(errno);
    if (child == 0)
    {
        ::close(channel[0]);
        std::string answer = BecomeOrdinaryUser();
        if (answer.empty())
        {
            // An exception leaving here would unwind into the child's copy of the calling test.
            try
            {
                answer = body();
            }
            catch (const std::exception& exception)
            {
                answer = std::string("exception: ") + exception.what();
            }
            catch (...)
            {
                answer = "an exception of unknown kind";
            }
        }
        // "ok" marks an answer that was given, so that a silent end reads as a failure.
        WriteToParent(channel[1], answer.empty() ? "ok" : "failed: " + answer);
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string answer;
    char buffer[4096];
    for (;;)
    {
        const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    // Waiting comes after the pipe is drained: a child whose answer overfills the pipe blocks in
    // write until someone reads.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    // A body that itself answers "ok" arrives as "failed: ok", so it is not taken for success.
    if (answer == "ok")
        return std::string();
    if (!answer.empty())
        return answer;
    if (WIFSIGNALED(status))
        return "the child ended by signal " + std::to_string(WTERMSIG(status));
    return "the child ended with exit code " + std::to_string(WEXITSTATUS(status)) + " without an answer";
}

std::string MakeFolderForOrdinaryUser(const TempFolder& temp, const std::string& relative)
{
    const std::string folder = temp.Sub(relative);
    const Identity identity = OrdinaryIdentity();
    // mkdir makes one level and refuses an existing folder, so the parent of `relative` must
    // already be there.
    if (::mkdir(folder.c_str(), 0755) != 0 || ::chown(folder.c_str(), identity.user, identity.group) != 0 ||
        ::chmod(temp.Path().c_str(), 0711) != 0)
        throw std::runtime_error("cannot prepare " + folder +
                                 " for the ordinary user: " + std::strerror(errno));
    return folder;
}

std::string WhyOutOfReach(const std::string& folder)
{
    const std::string user = "user " + std::to_string(::geteuid());
    // Every folder from the root folder down, the folder itself included.
    std::string path;
    for (const std::filesystem::path& part : std::filesystem::path(folder).lexically_normal())
    {
        // A trailing slash yields an empty last part: "/tmp/a/" is checked as "/", "/tmp",
        // "/tmp/a".
        if (part.empty())
            continue;
        path = (std::filesystem::path(path.empty() ? "" : path) / part).string();
        // access goes by the real user id, which setuid changed along with the effective one.
        if (::access(path.c_str(), X_OK) != 0)
            return user + " may not search " + Described(path) + " on the way to " + folder;
    }
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(folder, error);
    for (const std::filesystem::recursive_directory_iterator end; !error && it != end; it.increment(error))
    {
        const std::string entry = it->path().string();
        struct stat status = {};
        if (::stat(entry.c_str(), &status) != 0)
            return user + " cannot look at " + entry + ": " + std::strerror(errno);
        // One execute bit is enough to demand running: mode 0700 needs read and execute, 0644 only
        // read.
        const int wanted = S_ISDIR(status.st_mode) || (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0
                               ? R_OK | X_OK
                               : R_OK;
        if (::access(entry.c_str(), wanted) != 0)
            return user + " may not " + (wanted == R_OK ? "read " : "read and run or search ") +
                   Described(entry);
    }
    // A failed listing also ends the loop, so only `error` tells it from a finished walk.
    if (error)
        return user + " cannot list " + folder + ": " + error.message();
    return std::string();
}
} // namespace testsupport
