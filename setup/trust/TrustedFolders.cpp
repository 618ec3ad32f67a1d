/*
 * Opens folders and files one name at a time, each relative to the descriptor of the folder above
 * it, and judges an opened entry by the status of its descriptor, so a path changed afterwards
 * does not alter what the caller holds. OpenTrustedFolder walks an absolute path from "/" and may
 * follow soft links; OpenOwnEntry and OpenOwnPath go on below an open folder and refuse links. All
 * apply the one rule of WhyNotTrusted. A refusal fills the caller's Refusal and comes back as -1.
 */
#include "trust/TrustedFolders.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <vector>

namespace Trust
{
namespace
{
/// The soft links one walk follows at most, as the system's own path look-up does.
const int MaximumLinks = 40;

// O_DIRECTORY makes a soft link fail the open with ENOTDIR; with O_PATH and O_NOFOLLOW alone the
// link itself would be opened.
const int FolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Here a soft link fails with ELOOP. O_NONBLOCK lets the open of a named pipe return at once, so
// that OpenOwnEntry gets to refuse it by its kind.
const int FileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

std::string OwnerAndMode(const struct stat& status)
{
    char mode[16];
    // The mask drops the file type but keeps the set-id and sticky bits: st_mode 041777 prints as
    // 1777.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return " (owner " + std::to_string(status.st_uid) + ", mode " + mode + ")";
}

// Answers -1, the failure value of every opening function here, so a caller refuses and returns in
// one statement.
int Refuse(Refusal& refusal, const std::string& why, int error)
{
    refusal.why = why;
    refusal.error = error;
    return -1;
}

int RefuseWithSystemError(Refusal& refusal, const std::string& path, int error)
{
    return Refuse(refusal, path + ": " + std::strerror(error), error);
}

bool BelongsToUserOrRoot(const struct stat& status, uid_t user)
{
    return status.st_uid == user || status.st_uid == 0;
}

/// The names of a path, in order; empty names (from "//" or a trailing "/") left out.
std::deque<std::string> NamesOf(const std::string& path)
{
    // "/opt//sample/" gives "opt" and "sample": an empty name has end == start and is skipped, and
    // after the last piece start passes size(), which ends the loop.
    std::deque<std::string> names;
    std::string::size_type start = 0;
    while (start <= path.size())
    {
        std::string::size_type end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string path;
    for (const std::string& name : names)
        path += "/" + name;
    // No names means the walk stands at "/" itself, which the loop would give as "".
    return path.empty() ? std::string("/") : path;
}

/// Opens "/" and checks it.
int OpenRoot(FileCalls& calls, uid_t user, Refusal& refusal)
{
    Descriptor root(calls, calls.OpenAt(AT_FDCWD, "/", FolderFlags));
    struct stat status = {};
    if (!root.IsOpen() || calls.StatusAt(root.get(), "", status, AT_EMPTY_PATH) != 0)
        return RefuseWithSystemError(refusal, "/", errno);
    const std::string why = WhyNotTrusted(status, user, "/");
    if (!why.empty())
        return Refuse(refusal, why, 0);
    return root.release();
}
} // namespace

std::string WhyNotTrusted(const struct stat& status, uid_t user, const std::string& path)
{
    if (!BelongsToUserOrRoot(status, user))
        return path + OwnerAndMode(status) + " belongs to user " + std::to_string(status.st_uid) +
               ", neither this user nor root";
    // The sticky bit excuses folders only: a folder of mode 1777 passes, one of mode 0775 is
    // refused, and so is a file of mode 1777.
    const bool sticky = S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky)
        return path + OwnerAndMode(status) + " is writable by its group or by others";
    return std::string();
}

int OpenTrustedFolder(FileCalls& calls, const std::string& path, uid_t user, Refusal& refusal,
                      std::string* reached)
{
    refusal = Refusal();
    if (path.empty() || path[0] != '/')
        return Refuse(refusal, "\"" + path + "\" is no absolute path", EINVAL);

    // The open folders from "/" down to where the walk stands, and their names.
    std::vector<Descriptor> folders;
    // Between steps folders holds one entry more than names, as "/" has no name; every step back
    // must shorten both, or the texts and `reached` would name another folder than the open one.
    std::vector<std::string> names;
    const int root = OpenRoot(calls, user, refusal);
    if (root < 0)
        return -1;
    folders.emplace_back(calls, root);

    std::deque<std::string> pending = NamesOf(path);
    int links = 0;
    while (!pending.empty())
    {
        const std::string name = pending.front();
        pending.pop_front();
        if (name == ".")
            continue;
        if (name == "..")
        {
            // "/.." is "/".
            if (folders.size() > 1)
            {
                // Going back uses the descriptor kept from the way in, so ".." after a followed
                // link means the parent of the link's target: with /a/l leading to /x/y, "/a/l/.."
                // is /x.
                folders.pop_back();
                names.pop_back();
            }
            continue;
        }
        names.push_back(name);
        const std::string here = Joined(names);
        Descriptor next(calls, calls.OpenAt(folders.back().get(), name.c_str(), FolderFlags));
        struct stat status = {};
        if (!next.IsOpen())
        {
            // Saved before StatusAt, which may overwrite errno; the refusal has to report why the
            // open failed.
            const int error = errno;
            // A soft link (or not a folder at all) fails the open without following.
            if ((error != ELOOP && error != ENOTDIR) ||
                calls.StatusAt(folders.back().get(), name.c_str(), status, AT_SYMLINK_NOFOLLOW) != 0)
                return RefuseWithSystemError(refusal, here, error);
        }
        else if (calls.StatusAt(next.get(), "", status, AT_EMPTY_PATH) != 0)
            return RefuseWithSystemError(refusal, here, errno);

        if (S_ISLNK(status.st_mode))
        {
            next.reset();
            // Only the owner is tested: Linux gives soft links mode 0777, so WhyNotTrusted would
            // refuse every one of them.
            if (!BelongsToUserOrRoot(status, user))
                return Refuse(refusal,
                              here + " is a soft link that belongs to user " + std::to_string(status.st_uid) +
                                  ", neither this user nor root",
                              0);
            // Counted over the whole walk, so links that lead to each other end too: the 40th is
            // followed, the 41st refused with ELOOP.
            if (++links > MaximumLinks)
                return RefuseWithSystemError(refusal, here, ELOOP);
            char target[PATH_MAX];
            const ssize_t size = calls.ReadLinkAt(folders.back().get(), name.c_str(), target, sizeof target);
            if (size < 0)
                return RefuseWithSystemError(refusal, here, errno);
            // readlinkat cuts a long target without an error and adds no terminating null, so a
            // completely filled buffer may hold only part of the target.
            if (static_cast<std::size_t>(size) >= sizeof target)
                return RefuseWithSystemError(refusal, here, ENAMETOOLONG);
            const std::string text(target, static_cast<std::size_t>(size));
            // A relative target starts at the folder holding the link, so the link's own name
            // goes; its folder was not yet pushed.
            names.pop_back();
            if (!text.empty() && text[0] == '/')
            {
                // An absolute target starts again at "/", whose descriptor, already checked, stays
                // as the first entry.
                folders.erase(folders.begin() + 1, folders.end());
                names.clear();
            }
            std::deque<std::string> linked = NamesOf(text);
            // The target's names go before those still waiting: for "/a/b/c" with b a link to
            // "x/y", pending turns from c into x, y, c, and each is checked like any other name.
            pending.insert(pending.begin(), linked.begin(), linked.end());
            continue;
        }
        if (!S_ISDIR(status.st_mode))
            return Refuse(refusal, here + " is not a folder", ENOTDIR);
        const std::string why = WhyNotTrusted(status, user, here);
        if (!why.empty())
            return Refuse(refusal, why, 0);
        // Reached only after the checks above, so the next name is looked up below a folder that
        // passed them.
        folders.push_back(std::move(next));
    }
    if (reached != nullptr)
        *reached = Joined(names);
    return folders.back().release();
}

int OpenOwnEntry(FileCalls& calls, int folder, const std::string& name, EntryKind kind, uid_t user,
                 const std::string& path, Refusal& refusal)
{
    refusal = Refusal();
    // O_NOFOLLOW guards only the last name of a path, so a "/" in the name would let links in the
    // earlier parts be followed unchecked.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return Refuse(refusal, path + " is no name of an entry of its folder", EINVAL);
    const bool wantsFolder = kind == EntryKind::Folder;
    Descriptor entry(calls, calls.OpenAt(folder, name.c_str(), wantsFolder ? FolderFlags : FileFlags));
    struct stat status = {};
    if (!entry.IsOpen())
    {
        const int error = errno;
        if ((error != ELOOP && error != ENOTDIR) ||
            calls.StatusAt(folder, name.c_str(), status, AT_SYMLINK_NOFOLLOW) != 0)
            return RefuseWithSystemError(refusal, path, error);
    }
    else if (calls.StatusAt(entry.get(), "", status, AT_EMPTY_PATH) != 0)
        return RefuseWithSystemError(refusal, path, errno);

    // Tested before the kind, so that a link is reported as a link and not as a wrong kind of
    // entry.
    if (S_ISLNK(status.st_mode))
        return Refuse(refusal, path + " is a soft link", ELOOP);
    if (wantsFolder && !S_ISDIR(status.st_mode))
        return Refuse(refusal, path + " is not a folder", ENOTDIR);
    // A read-only open also succeeds on a folder or a named pipe; this test is what turns them
    // away.
    if (!wantsFolder && !S_ISREG(status.st_mode))
        return Refuse(refusal, path + " is not a regular file", EINVAL);
    const std::string why = WhyNotTrusted(status, user, path);
    if (!why.empty())
        return Refuse(refusal, why, 0);
    return entry.release();
}

// Each name goes through OpenOwnEntry, so a "." or ".." in `relative` is refused there, while
// doubled slashes vanish in NamesOf.
int OpenOwnPath(FileCalls& calls, int folder, const std::string& relative, EntryKind kind, uid_t user,
                const std::string& folderPath, Refusal& refusal)
{
    refusal = Refusal();
    const std::deque<std::string> names = NamesOf(relative);
    if (names.empty())
        return Refuse(refusal, folderPath + relative + " names no entry", EINVAL);
    Descriptor current(calls);
    std::string path = folderPath;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        const bool last = i + 1 == names.size();
        path += names[i];
        // The first name is opened below the caller's folder, which is never put into `current`
        // and so stays the caller's to close.
        const int at = current.IsOpen() ? current.get() : folder;
        const int next =
            OpenOwnEntry(calls, at, names[i], last ? kind : EntryKind::Folder, user, path, refusal);
        if (next < 0)
            return -1;
        // Replaces the parent only now, since the entry was opened through the parent's
        // descriptor.
        current.reset(next);
        path += "/";
    }
    return current.release();
}
} // namespace Trust
