// A file system that passes every call on to another: the base of a test double that
// changes a few calls and leaves the others as they are.
#pragma once

#include "platform/IFileSystem.h"

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace testsupport
{
/// Passes each call on to `next` (the file system in use when it is made, unless given)
/// unchanged; a test double overrides what it changes.
class ForwardingFileSystem : public Platform::IFileSystem
{
  public:
    // The target is picked once, at construction; a file system put in place afterwards does not
    // change where the calls go.
    ForwardingFileSystem() : m_next(Platform::GetFileSystem())
    {
    }
    // Takes an explicit target, so doubles can be stacked: each one hands its calls to the one it
    // was made over.
    explicit ForwardingFileSystem(const boost::shared_ptr<Platform::IFileSystem>& next) : m_next(next)
    {
    }

    // Like the other forwards, this adds no step of its own after the call, so the result and the
    // errno of the target reach the caller as they were left.
    int Open(int folder, const char* path, int flags, mode_t mode) override
    {
        return m_next->Open(folder, path, flags, mode);
    }
    ssize_t Read(int fd, void* buffer, std::size_t size) override
    {
        return m_next->Read(fd, buffer, size);
    }
    ssize_t Write(int fd, const void* data, std::size_t size) override
    {
        return m_next->Write(fd, data, size);
    }
    // Forwarded as its own operation: a double that overrides only Write does not see these writes
    // and must override this too.
    ssize_t WriteAt(int fd, const void* data, std::size_t size, off_t offset) override
    {
        return m_next->WriteAt(fd, data, size, offset);
    }
    int Truncate(int fd, off_t size) override
    {
        return m_next->Truncate(fd, size);
    }
    int Close(int fd) override
    {
        return m_next->Close(fd);
    }
    int Status(int folder, const char* path, struct stat& status, int flags) override
    {
        return m_next->Status(folder, path, status, flags);
    }
    int List(int folder, std::vector<std::string>& names) override
    {
        return m_next->List(folder, names);
    }
    int MakeFolder(int folder, const char* path, mode_t mode) override
    {
        return m_next->MakeFolder(folder, path, mode);
    }
    int ChangeMode(int fd, mode_t mode) override
    {
        return m_next->ChangeMode(fd, mode);
    }
    int ChangeModeAt(int folder, const char* path, mode_t mode) override
    {
        return m_next->ChangeModeAt(folder, path, mode);
    }
    int Flush(int fd) override
    {
        return m_next->Flush(fd);
    }
    // Separate from Flush, so a double meant to catch every flush has to override Flush,
    // FlushData, FlushAll and FlushFileSystem.
    int FlushData(int fd) override
    {
        return m_next->FlushData(fd);
    }
    int FlushFileSystem(int fd) override
    {
        return m_next->FlushFileSystem(fd);
    }
    int Rename(int fromFolder, const char* from, int toFolder, const char* to) override
    {
        return m_next->Rename(fromFolder, from, toFolder, to);
    }
    // Does not pass through Rename; a double that changes renames has to cover this and Exchange
    // as well.
    int RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to) override
    {
        return m_next->RenameNoReplace(fromFolder, from, toFolder, to);
    }
    int Exchange(int firstFolder, const char* first, int secondFolder, const char* second) override
    {
        return m_next->Exchange(firstFolder, first, secondFolder, second);
    }
    int Link(const char* text, int folder, const char* path) override
    {
        return m_next->Link(text, folder, path);
    }
    ssize_t ReadLink(int folder, const char* path, char* buffer, std::size_t size) override
    {
        return m_next->ReadLink(folder, path, buffer, size);
    }
    int Remove(int folder, const char* path, int flags) override
    {
        return m_next->Remove(folder, path, flags);
    }
    // The copy happens inside the target, so overridden Read and Write methods of a double are not
    // called for it.
    ssize_t CopyRange(int from, int to, std::size_t size) override
    {
        return m_next->CopyRange(from, to, size);
    }
    // The whole batch goes to the target in one call. An overridden Flush is therefore not called
    // for each descriptor, and filling errors is left to the target.
    int FlushAll(const int* fds, std::size_t count, int* errors) override
    {
        return m_next->FlushAll(fds, count, errors);
    }
    // Independent of Read, just as WriteAt is of Write.
    ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t offset) override
    {
        return m_next->ReadAt(fd, buffer, size, offset);
    }

  protected:
    // Protected so that an override can still reach the real operation. The pointer is const: the
    // target stays the same for the double's whole life.
    const boost::shared_ptr<Platform::IFileSystem> m_next;
};
} // namespace testsupport
