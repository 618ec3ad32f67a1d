/*
 * Passes file operations on to another file system while making chosen calls fail with a chosen
 * errno. Each operation first goes through Fails, which counts it by kind and looks that count up
 * among the failures set by FailCall. A match returns -1 without reaching the next file system,
 * except that a failing Close still closes. One mutex guards the counts and the failures, and it
 * is released before the call is passed on.
 */
#include "support/FaultyFileSystem.h"

#include <cerrno>

namespace testsupport
{
using Platform::FileOperation;

// GetFileSystem() is asked once, here; later calls keep going to the file system it returned then.
FaultyFileSystem::FaultyFileSystem() : FaultyFileSystem(Platform::GetFileSystem())
{
}

FaultyFileSystem::FaultyFileSystem(const boost::shared_ptr<Platform::IFileSystem>& next) : m_next(next)
{
}

// Calls are numbered from 1 and counted from construction: with n = 2 the first call of that kind
// passes and the second fails. Setting the same kind and n again replaces the error.
void FaultyFileSystem::FailCall(FileOperation kind, int n, int error)
{
    Poco::FastMutex::ScopedLock lock(m_mutex);
    m_failures[{kind, n}] = error;
}

// Counts failed calls too; a kind not called yet gives 0.
int FaultyFileSystem::Calls(FileOperation kind) const
{
    Poco::FastMutex::ScopedLock lock(m_mutex);
    const auto found = m_calls.find(kind);
    return found == m_calls.end() ? 0 : found->second;
}

bool FaultyFileSystem::Fails(FileOperation kind)
{
    Poco::FastMutex::ScopedLock lock(m_mutex);
    const int n = ++m_calls[kind];
    const auto failure = m_failures.find({kind, n});
    if (failure == m_failures.end())
        return false;
    errno = failure->second;
    return true;
}

int FaultyFileSystem::Open(int folder, const char* path, int flags, mode_t mode)
{
    return Fails(FileOperation::Open) ? -1 : m_next->Open(folder, path, flags, mode);
}

ssize_t FaultyFileSystem::Read(int fd, void* buffer, std::size_t size)
{
    return Fails(FileOperation::Read) ? -1 : m_next->Read(fd, buffer, size);
}

ssize_t FaultyFileSystem::Write(int fd, const void* data, std::size_t size)
{
    return Fails(FileOperation::Write) ? -1 : m_next->Write(fd, data, size);
}

int FaultyFileSystem::Close(int fd)
{
    // A failed close still releases the descriptor, as close(2) does.
    if (Fails(FileOperation::Close))
    {
        // The real close may change errno, so the chosen error is kept across it.
        const int error = errno;
        m_next->Close(fd);
        errno = error;
        return -1;
    }
    return m_next->Close(fd);
}

int FaultyFileSystem::Status(int folder, const char* path, struct stat& status, int flags)
{
    return Fails(FileOperation::Status) ? -1 : m_next->Status(folder, path, status, flags);
}

int FaultyFileSystem::List(int folder, std::vector<std::string>& names)
{
    return Fails(FileOperation::List) ? -1 : m_next->List(folder, names);
}

int FaultyFileSystem::MakeFolder(int folder, const char* path, mode_t mode)
{
    return Fails(FileOperation::MakeFolder) ? -1 : m_next->MakeFolder(folder, path, mode);
}

int FaultyFileSystem::ChangeMode(int fd, mode_t mode)
{
    return Fails(FileOperation::Mode) ? -1 : m_next->ChangeMode(fd, mode);
}

int FaultyFileSystem::ChangeModeAt(int folder, const char* path, mode_t mode)
{
    // Shares its count with ChangeMode: after one call there, the first call here is number 2 of
    // the Mode kind.
    return Fails(FileOperation::Mode) ? -1 : m_next->ChangeModeAt(folder, path, mode);
}

int FaultyFileSystem::Flush(int fd)
{
    return Fails(FileOperation::Flush) ? -1 : m_next->Flush(fd);
}

int FaultyFileSystem::FlushFileSystem(int fd)
{
    return Fails(FileOperation::FlushFileSystem) ? -1 : m_next->FlushFileSystem(fd);
}

int FaultyFileSystem::Rename(int fromFolder, const char* from, int toFolder, const char* to)
{
    return Fails(FileOperation::Rename) ? -1 : m_next->Rename(fromFolder, from, toFolder, to);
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
    return Fails(FileOperation::Remove) ? -1 : m_next->Remove(folder, path, flags);
}
} // namespace testsupport
