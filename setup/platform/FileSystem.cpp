#include "platform/IFileSystem.h"
#include "platform/ServiceSlot.h"
#include "platform/detail/FileStepHook.h"

#include <boost/make_shared.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{
namespace
{
/// What a system call answers when it fails with `error`: -1, errno set.
int Failed(int error)
{
    errno = error;
    return -1;
}

/// The system calls themselves. Each durable call (a file made or emptied, a folder or
/// link made, a write, truncation, mode change, flush, rename or removal) is first counted for the
/// crash tests (detail/FileStepHook.h), which costs one load when they are not running; the
/// count may fail it instead of making it, as the system would.
class RealFileSystem final : public IFileSystem
{
  public:
    int Open(int folder, const char* path, int flags, mode_t mode) override
    {
        if ((flags & (O_CREAT | O_TRUNC)) != 0 && detail::FileStepsCounted())
        {
            // Only an open that makes or empties a file changes what is on disk.
            struct stat existing
            {
            };
            if ((flags & O_TRUNC) != 0 || ::fstatat(folder, path, &existing, 0) != 0)
                if (const int error = detail::CountFileStep(
                        (flags & O_TRUNC) != 0 ? "create or empty" : "create", folder, path, -1))
                    return Failed(error);
        }
        return ::openat(folder, path, flags, mode);
    }
    ssize_t Read(int fd, void* buffer, std::size_t size) override
    {
        return ::read(fd, buffer, size);
    }
    ssize_t Write(int fd, const void* data, std::size_t size) override
    {
        if (const int error = detail::CountFileStep("write", AT_FDCWD, nullptr, fd))
            return Failed(error);
        return ::write(fd, data, size);
    }
    ssize_t WriteAt(int fd, const void* data, std::size_t size, off_t offset) override
    {
        if (const int error = detail::CountFileStep("write", AT_FDCWD, nullptr, fd))
            return Failed(error);
        return ::pwrite(fd, data, size, offset);
    }
    int Truncate(int fd, off_t size) override
    {
        if (const int error = detail::CountFileStep("truncate", AT_FDCWD, nullptr, fd))
            return Failed(error);
        return ::ftruncate(fd, size);
    }
    int Close(int fd) override
    {
        return ::close(fd);
    }
    int Status(int folder, const char* path, struct stat& status, int flags) override
    {
        return ::fstatat(folder, path, &status, flags);
    }
    int List(int folder, std::vector<std::string>& names) override
    {
        const int listFd = ::dup(folder);
        if (listFd < 0)
            return -1;
        DIR* listing = ::fdopendir(listFd);
        if (listing == nullptr)
        {
            const int error = errno;
            ::close(listFd);
            errno = error;
            return -1;
        }
        // A duplicate shares its position with the original: start from the top.
        ::rewinddir(listing);
        int result = 0;
        for (;;)
        {
            errno = 0;
            const dirent* entry = ::readdir(listing);
            if (entry == nullptr)
            {
                result = errno != 0 ? -1 : 0;
                break;
            }
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        const int error = errno;
        ::closedir(listing);
        errno = error;
        return result;
    }
    int MakeFolder(int folder, const char* path, mode_t mode) override
    {
        if (const int error = detail::CountFileStep("make folder", folder, path, -1))
            return Failed(error);
        return ::mkdirat(folder, path, mode);
    }
    int ChangeMode(int fd, mode_t mode) override
    {
        if (const int error = detail::CountFileStep("mode", AT_FDCWD, nullptr, fd))
            return Failed(error);
        return ::fchmod(fd, mode);
    }
    int ChangeModeAt(int folder, const char* path, mode_t mode) override
    {
        if (const int error = detail::CountFileStep("mode", folder, path, -1))
            return Failed(error);
        return ::fchmodat(folder, path, mode, 0);
    }
    int Flush(int fd) override
    {
        if (const int error = detail::CountFileStep("flush", AT_FDCWD, nullptr, fd))
            return Failed(error);
        return ::fsync(fd);
    }
    int FlushData(int fd) override
    {
        if (const int error = detail::CountFileStep("flush", AT_FDCWD, nullptr, fd))
            return Failed(error);
        return ::fdatasync(fd);
    }
    int FlushFileSystem(int fd) override
    {
        if (const int error = detail::CountFileStep("flush file system", AT_FDCWD, nullptr, fd))
            return Failed(error);
        return ::syncfs(fd);
    }
    int Rename(int fromFolder, const char* from, int toFolder, const char* to) override
    {
        if (const int error = detail::CountFileStep("rename", fromFolder, from, -1, toFolder, to))
            return Failed(error);
        return ::renameat(fromFolder, from, toFolder, to);
    }
    int RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to) override
    {
        if (const int error =
                detail::CountFileStep("rename without replacing", fromFolder, from, -1, toFolder, to))
            return Failed(error);
        if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL && errno != ENOSYS)
            return -1;
        if (::linkat(fromFolder, from, toFolder, to, 0) != 0)
            return -1;
        // Both names now hold the file; a leftover `from` is the caller's scratch to clear.
        ::unlinkat(fromFolder, from, 0);
        return 0;
    }
    int Exchange(int firstFolder, const char* first, int secondFolder, const char* second) override
    {
        if (const int error = detail::CountFileStep("exchange", firstFolder, first, -1, secondFolder, second))
            return Failed(error);
        return ::renameat2(firstFolder, first, secondFolder, second, RENAME_EXCHANGE);
    }
    int Link(const char* text, int folder, const char* path) override
    {
        if (const int error = detail::CountFileStep("link", folder, path, -1))
            return Failed(error);
        return ::symlinkat(text, folder, path);
    }
    ssize_t ReadLink(int folder, const char* path, char* buffer, std::size_t size) override
    {
        return ::readlinkat(folder, path, buffer, size);
    }
    int Remove(int folder, const char* path, int flags) override
    {
        if (const int error = detail::CountFileStep("remove", folder, path, -1))
            return Failed(error);
        return ::unlinkat(folder, path, flags);
    }
};

ServiceSlot<boost::shared_ptr<IFileSystem>>& FileSystemSlot()
{
    static ServiceSlot<boost::shared_ptr<IFileSystem>> slot(boost::make_shared<RealFileSystem>());
    return slot;
}
} // namespace

const char* FileOperationName(FileOperation operation)
{
    switch (operation)
    {
    case FileOperation::Open:
        return "open";
    case FileOperation::Read:
        return "read";
    case FileOperation::Write:
        return "write";
    case FileOperation::Truncate:
        return "truncate";
    case FileOperation::Close:
        return "close";
    case FileOperation::Status:
        return "status";
    case FileOperation::List:
        return "list";
    case FileOperation::MakeFolder:
        return "make folder";
    case FileOperation::Mode:
        return "mode";
    case FileOperation::Flush:
        return "flush";
    case FileOperation::FlushFileSystem:
        return "flush file system";
    case FileOperation::Rename:
        return "rename";
    case FileOperation::Link:
        return "link";
    case FileOperation::ReadLink:
        return "read link";
    case FileOperation::Remove:
        return "remove";
    }
    return "?";
}

boost::shared_ptr<IFileSystem> GetRealFileSystem()
{
    return FileSystemSlot().Real();
}

boost::shared_ptr<IFileSystem> GetFileSystem()
{
    return FileSystemSlot().Get();
}

boost::shared_ptr<IFileSystem> SetFileSystem(const boost::shared_ptr<IFileSystem>& fileSystem)
{
    return FileSystemSlot().Set(fileSystem);
}
} // namespace Platform
