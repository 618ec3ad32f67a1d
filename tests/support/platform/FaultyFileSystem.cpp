/*
 * Wraps another file system and decides, before each call is handed on, whether that call should
 * fail with a chosen errno. The overrides go through one of three helpers that work out the path a
 * call reaches, or leave it empty, and end in FailsOnPath, which does the counting and looks up
 * the planned failures. A chosen call returns -1 without the wrapped operation being run, except
 * that Close still closes. Plans and counters share one mutex, which is never held while the
 * wrapped file system is working. Failures must be planned before the call they name, because
 * counts only go up.
 */
#include "support/platform/FaultyFileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

namespace testsupport
{
using Platform::FileOperation;

// The current file system is fetched once, here, so replacing it later does not change where this
// object sends its calls.
FaultyFileSystem::FaultyFileSystem() : FaultyFileSystem(Platform::GetFileSystem())
{
}

FaultyFileSystem::FaultyFileSystem(const boost::shared_ptr<Platform::IFileSystem>& next) : m_next(next)
{
}

void FaultyFileSystem::FailCall(FileOperation kind, int n, int error)
{
    Poco::FastMutex::ScopedLock lock(m_mutex);
    // Choosing the same kind and n again replaces the error. An n of 0, or one already passed,
    // never matches, and an error of 0 means no failure.
    m_failures[{kind, n}] = error;
}

int FaultyFileSystem::Calls(FileOperation kind) const
{
    Poco::FastMutex::ScopedLock lock(m_mutex);
    const auto found = m_calls.find(kind);
    return found == m_calls.end() ? 0 : found->second;
}

void FaultyFileSystem::Watch(const std::string& ending)
{
    Poco::FastMutex::ScopedLock lock(m_mutex);
    // Watching an ending twice is harmless: the set keeps one entry and the counts in m_callsOn
    // are not reset.
    m_watched.insert(ending);
}

void FaultyFileSystem::FailCallOn(const std::string& ending, FileOperation kind, int n, int error)
{
    Poco::FastMutex::ScopedLock lock(m_mutex);
    // FailsOnPath looks up per-file failures only for endings in m_watched, so without this the
    // planned failure would never be found.
    m_watched.insert(ending);
    m_failuresOn[std::make_tuple(ending, kind, n)] = error;
}

int FaultyFileSystem::CallsOn(const std::string& ending, FileOperation kind) const
{
    Poco::FastMutex::ScopedLock lock(m_mutex);
    const auto found = m_callsOn.find({ending, kind});
    return found == m_callsOn.end() ? 0 : found->second;
}

bool FaultyFileSystem::Fails(FileOperation kind)
{
    // With no path, the call adds to the total of its kind but matches no non-empty ending. Kinds
    // that come through here, such as Close, List and Link, therefore cannot be failed by file
    // name.
    return FailsOnPath(kind, std::string());
}

bool FaultyFileSystem::FailsOnFd(FileOperation kind, int fd)
{
    // The flag is copied out in its own scope because FailsOnPath locks m_mutex again, and a
    // FastMutex must not be locked twice by one thread.
    bool watching = false;
    {
        Poco::FastMutex::ScopedLock lock(m_mutex);
        watching = !m_watched.empty();
    }
    // Without watched endings the path would not matter, so the readlink is saved.
    if (!watching)
        return FailsOnPath(kind, std::string());
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length. If it
    // fails, the call is still counted, with an empty path.
    const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
    return FailsOnPath(kind,
                       length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string());
}

bool FaultyFileSystem::FailsAt(FileOperation kind, int folder, const char* path)
{
    std::string where = path != nullptr ? path : "";
    // Only a path relative to a real folder descriptor needs the folder in front: "b-wal" below a
    // descriptor of /tmp/a becomes "/tmp/a/b-wal". If the folder cannot be resolved, the relative
    // path is matched as it is.
    if (folder != AT_FDCWD && !where.empty() && where[0] != '/')
    {
        char folderPath[PATH_MAX];
        const ssize_t length =
            readlink(("/proc/self/fd/" + std::to_string(folder)).c_str(), folderPath, sizeof folderPath - 1);
        if (length > 0)
            where = std::string(folderPath, static_cast<std::size_t>(length)) + "/" + where;
    }
    return FailsOnPath(kind, where);
}

bool FaultyFileSystem::FailsOnPath(FileOperation kind, const std::string& path)
{
    Poco::FastMutex::ScopedLock lock(m_mutex);
    int error = 0;
    // Incremented before the lookup, so the first call is number 1, and a call that is about to
    // fail is counted too.
    const int n = ++m_calls[kind];
    const auto failure = m_failures.find({kind, n});
    if (failure != m_failures.end())
        error = failure->second;
    // The loop goes on after an error has been found, so that every matching ending counts this
    // call; a path ending in "-wal" also counts for a watched "wal".
    for (const std::string& ending : m_watched)
    {
        // The size test comes first because the subtraction would wrap around for a path shorter
        // than the ending. For "a.db-wal" and "-wal" the comparison starts at 8 - 4 = 4.
        if (path.size() < ending.size() ||
            path.compare(path.size() - ending.size(), ending.size(), ending) != 0)
            continue;
        const int nOn = ++m_callsOn[{ending, kind}];
        const auto failureOn = m_failuresOn.find(std::make_tuple(ending, kind, nOn));
        // A failure chosen by kind alone wins over one chosen by file, and among endings the first
        // in the set's order wins.
        if (failureOn != m_failuresOn.end() && error == 0)
            error = failureOn->second;
    }
    if (error == 0)
        return false;
    errno = error;
    return true;
}

int FaultyFileSystem::Open(int folder, const char* path, int flags, mode_t mode)
{
    return FailsAt(FileOperation::Open, folder, path) ? -1 : m_next->Open(folder, path, flags, mode);
}

ssize_t FaultyFileSystem::Read(int fd, void* buffer, std::size_t size)
{
    return FailsOnFd(FileOperation::Read, fd) ? -1 : m_next->Read(fd, buffer, size);
}

ssize_t FaultyFileSystem::ReadAt(int fd, void* buffer, std::size_t size, off_t offset)
{
    return FailsOnFd(FileOperation::Read, fd) ? -1 : m_next->ReadAt(fd, buffer, size, offset);
}

ssize_t FaultyFileSystem::Write(int fd, const void* data, std::size_t size)
{
    return FailsOnFd(FileOperation::Write, fd) ? -1 : m_next->Write(fd, data, size);
}

ssize_t FaultyFileSystem::WriteAt(int fd, const void* data, std::size_t size, off_t offset)
{
    return FailsOnFd(FileOperation::Write, fd) ? -1 : m_next->WriteAt(fd, data, size, offset);
}

ssize_t FaultyFileSystem::CopyRange(int from, int to, std::size_t size)
{
    // Only the target descriptor is looked at; the source does not count as a Read.
    return FailsOnFd(FileOperation::Write, to) ? -1 : m_next->CopyRange(from, to, size);
}

int FaultyFileSystem::Truncate(int fd, off_t size)
{
    return FailsOnFd(FileOperation::Truncate, fd) ? -1 : m_next->Truncate(fd, size);
}

int FaultyFileSystem::Close(int fd)
{
    // A failed close still releases the descriptor, as close(2) does.
    if (Fails(FileOperation::Close))
    {
        // The real close may change errno, so the chosen error is kept and put back for the
        // caller.
        const int error = errno;
        m_next->Close(fd);
        errno = error;
        return -1;
    }
    return m_next->Close(fd);
}

int FaultyFileSystem::Status(int folder, const char* path, struct stat& status, int flags)
{
    return FailsAt(FileOperation::Status, folder, path) ? -1 : m_next->Status(folder, path, status, flags);
}

int FaultyFileSystem::List(int folder, std::vector<std::string>& names)
{
    return Fails(FileOperation::List) ? -1 : m_next->List(folder, names);
}

int FaultyFileSystem::MakeFolder(int folder, const char* path, mode_t mode)
{
    return FailsAt(FileOperation::MakeFolder, folder, path) ? -1 : m_next->MakeFolder(folder, path, mode);
}

int FaultyFileSystem::ChangeMode(int fd, mode_t mode)
{
    return FailsOnFd(FileOperation::Mode, fd) ? -1 : m_next->ChangeMode(fd, mode);
}

int FaultyFileSystem::ChangeModeAt(int folder, const char* path, mode_t mode)
{
    // Shares its count with ChangeMode: one call of each makes Mode calls 1 and 2.
    return FailsAt(FileOperation::Mode, folder, path) ? -1 : m_next->ChangeModeAt(folder, path, mode);
}

int FaultyFileSystem::Flush(int fd)
{
    return FailsOnFd(FileOperation::Flush, fd) ? -1 : m_next->Flush(fd);
}

int FaultyFileSystem::FlushData(int fd)
{
    return FailsOnFd(FileOperation::Flush, fd) ? -1 : m_next->FlushData(fd);
}

int FaultyFileSystem::FlushAll(const int* fds, std::size_t count, int* errors)
{
    // Goes through this object's own Flush rather than the wrapped FlushAll, so that a single
    // descriptor in the batch can fail. A failure does not stop the loop: with three descriptors
    // and the second chosen to fail with EIO, errors becomes 0, EIO, 0, and the result is -1 with
    // errno EIO. A count of 0 gives 0.
    int first = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        errors[i] = Flush(fds[i]) == 0 ? 0 : errno;
        if (first == 0)
            first = errors[i];
    }
    if (first == 0)
        return 0;
    errno = first;
    return -1;
}

int FaultyFileSystem::FlushFileSystem(int fd)
{
    return Fails(FileOperation::FlushFileSystem) ? -1 : m_next->FlushFileSystem(fd);
}

int FaultyFileSystem::Rename(int fromFolder, const char* from, int toFolder, const char* to)
{
    // Matched by the old name only: renaming "a.tmp" to "a.db" counts for a watched ".tmp", not
    // for ".db".
    return FailsAt(FileOperation::Rename, fromFolder, from) ? -1
                                                            : m_next->Rename(fromFolder, from, toFolder, to);
}

int FaultyFileSystem::RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to)
{
    return FailsAt(FileOperation::Rename, fromFolder, from)
               ? -1
               : m_next->RenameNoReplace(fromFolder, from, toFolder, to);
}

int FaultyFileSystem::Exchange(int firstFolder, const char* first, int secondFolder, const char* second)
{
    // Shares the Rename count, and only the first path is matched against watched endings.
    return FailsAt(FileOperation::Rename, firstFolder, first)
               ? -1
               : m_next->Exchange(firstFolder, first, secondFolder, second);
}

int FaultyFileSystem::Link(const char* text, int folder, const char* path)
{
    return Fails(FileOperation::Link) ? -1 : m_next->Link(text, folder, path);
}

ssize_t FaultyFileSystem::ReadLink(int folder, const char* path, char* buffer, std::size_t size)
{
    return Fails(FileOperation::ReadLink) ? -1 : m_next->ReadLink(folder, path, buffer, size);
}

int FaultyFileSystem::Remove(int folder, const char* path, int flags)
{
    return FailsAt(FileOperation::Remove, folder, path) ? -1 : m_next->Remove(folder, path, flags);
}
} // namespace testsupport
