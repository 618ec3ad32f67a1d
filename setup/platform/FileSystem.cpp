#include "platform/IFileSystem.h"
#include "platform/ServiceSlot.h"
#include "platform/detail/FileStepHook.h"
#include "platform/detail/FileStepJournal.h"

#include <boost/make_shared.hpp>
#include <cerrno>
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
/// count may fail it instead of making it, as the system would. Once made, the power-cut
/// tests' journal records it (detail/FileStepJournal.h), at the cost of one more load when
/// they are not running.
class RealFileSystem final : public IFileSystem
{
  public:
    int Open(int folder, const char* path, int flags, mode_t mode) override
    {
        const bool journaled = (flags & (O_CREAT | O_TRUNC)) != 0 && detail::FileStepsJournaled();
        bool existed = true;
        if ((flags & (O_CREAT | O_TRUNC)) != 0 && (journaled || detail::FileStepsCounted()))
        {
            // Only an open that makes or empties a file changes what is on disk.
            struct stat existing
            {
            };
            existed = ::fstatat(folder, path, &existing, 0) == 0;
            if ((flags & O_TRUNC) != 0 || !existed)
                if (const int error = detail::CountFileStep(
                        (flags & O_TRUNC) != 0 ? "create or empty" : "create", folder, path, -1))
                    return Failed(error);
        }
        const int fd = ::openat(folder, path, flags, mode);
        if (fd >= 0 && journaled)
        {
            if (!existed && (flags & O_CREAT) != 0)
                detail::JournalEntryMade("create", detail::LookUpEntry(folder, path));
            else if ((flags & O_TRUNC) != 0)
                detail::JournalTruncate(fd, 0);
        }
        return fd;
    }
    ssize_t Read(int fd, void* buffer, std::size_t size) override
    {
        return ::read(fd, buffer, size);
    }
    ssize_t Write(int fd, const void* data, std::size_t size) override
    {
        if (const int error = detail::CountFileStep("write", AT_FDCWD, nullptr, fd))
            return Failed(error);
        const ssize_t written = ::write(fd, data, size);
        if (written > 0 && detail::FileStepsJournaled())
            detail::JournalWrite(fd, data, static_cast<std::size_t>(written), -1);
        return written;
    }
    ssize_t WriteAt(int fd, const void* data, std::size_t size, off_t offset) override
    {
        if (const int error = detail::CountFileStep("write", AT_FDCWD, nullptr, fd))
            return Failed(error);
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written > 0 && detail::FileStepsJournaled())
            detail::JournalWrite(fd, data, static_cast<std::size_t>(written), offset);
        return written;
    }
    int Truncate(int fd, off_t size) override
    {
        if (const int error = detail::CountFileStep("truncate", AT_FDCWD, nullptr, fd))
            return Failed(error);
        return Journaled(::ftruncate(fd, size), [&] { detail::JournalTruncate(fd, size); });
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
        return Journaled(::mkdirat(folder, path, mode),
                         [&] { detail::JournalEntryMade("folder", detail::LookUpEntry(folder, path)); });
    }
    int ChangeMode(int fd, mode_t mode) override
    {
        if (const int error = detail::CountFileStep("mode", AT_FDCWD, nullptr, fd))
            return Failed(error);
        return Journaled(::fchmod(fd, mode), [&] { detail::JournalMode(fd, mode); });
    }
    int ChangeModeAt(int folder, const char* path, mode_t mode) override
    {
        if (const int error = detail::CountFileStep("mode", folder, path, -1))
            return Failed(error);
        return Journaled(::fchmodat(folder, path, mode, 0), [&] {
            // As fchmodat, through a soft link to what it names.
            const int fd = ::openat(folder, path, O_PATH | O_CLOEXEC);
            if (fd >= 0)
            {
                detail::JournalMode(fd, mode);
                ::close(fd);
            }
        });
    }
    int Flush(int fd) override
    {
        if (const int error = detail::CountFileStep("flush", AT_FDCWD, nullptr, fd))
            return Failed(error);
        return Journaled(::fsync(fd), [&] { detail::JournalFlush(fd, false); });
    }
    int FlushData(int fd) override
    {
        if (const int error = detail::CountFileStep("flush", AT_FDCWD, nullptr, fd))
            return Failed(error);
        return Journaled(::fdatasync(fd), [&] { detail::JournalFlush(fd, true); });
    }
    int FlushFileSystem(int fd) override
    {
        if (const int error = detail::CountFileStep("flush file system", AT_FDCWD, nullptr, fd))
            return Failed(error);
        return Journaled(::syncfs(fd), [&] { detail::JournalFlushFileSystem(fd); });
    }
    int Rename(int fromFolder, const char* from, int toFolder, const char* to) override
    {
        if (const int error = detail::CountFileStep("rename", fromFolder, from, -1, toFolder, to))
            return Failed(error);
        if (!detail::FileStepsJournaled())
            return ::renameat(fromFolder, from, toFolder, to);
        const detail::JournalEntry source = detail::LookUpEntry(fromFolder, from);
        const detail::JournalEntry target = detail::LookUpEntry(toFolder, to);
        return Journaled(::renameat(fromFolder, from, toFolder, to),
                         [&] { detail::JournalRename(source, target); });
    }
    int RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to) override
    {
        if (const int error =
                detail::CountFileStep("rename without replacing", fromFolder, from, -1, toFolder, to))
            return Failed(error);
        const bool journaled = detail::FileStepsJournaled();
        detail::JournalEntry source;
        detail::JournalEntry target;
        if (journaled)
        {
            source = detail::LookUpEntry(fromFolder, from);
            target = detail::LookUpEntry(toFolder, to);
        }
        if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        {
            if (journaled)
                detail::JournalRename(source, target);
            return 0;
        }
        if (errno != EINVAL && errno != ENOSYS)
            return -1;
        if (::linkat(fromFolder, from, toFolder, to, 0) != 0)
            return -1;
        if (journaled)
            detail::JournalLink(target, source.id);
        // Both names now hold the file; a leftover `from` is the caller's scratch to clear.
        if (::unlinkat(fromFolder, from, 0) == 0 && journaled)
            detail::JournalRemove(source);
        return 0;
    }
    int Exchange(int firstFolder, const char* first, int secondFolder, const char* second) override
    {
        if (const int error = detail::CountFileStep("exchange", firstFolder, first, -1, secondFolder, second))
            return Failed(error);
        if (!detail::FileStepsJournaled())
            return ::renameat2(firstFolder, first, secondFolder, second, RENAME_EXCHANGE);
        const detail::JournalEntry one = detail::LookUpEntry(firstFolder, first);
        const detail::JournalEntry other = detail::LookUpEntry(secondFolder, second);
        return Journaled(::renameat2(firstFolder, first, secondFolder, second, RENAME_EXCHANGE),
                         [&] { detail::JournalExchange(one, other); });
    }
    int Link(const char* text, int folder, const char* path) override
    {
        if (const int error = detail::CountFileStep("link", folder, path, -1))
            return Failed(error);
        return Journaled(::symlinkat(text, folder, path), [&] {
            detail::JournalEntryMade("symlink", detail::LookUpEntry(folder, path), text);
        });
    }
    ssize_t ReadLink(int folder, const char* path, char* buffer, std::size_t size) override
    {
        return ::readlinkat(folder, path, buffer, size);
    }
    int Remove(int folder, const char* path, int flags) override
    {
        if (const int error = detail::CountFileStep("remove", folder, path, -1))
            return Failed(error);
        if (!detail::FileStepsJournaled())
            return ::unlinkat(folder, path, flags);
        const detail::JournalEntry entry = detail::LookUpEntry(folder, path);
        return Journaled(::unlinkat(folder, path, flags), [&] { detail::JournalRemove(entry); });
    }

  private:
    /// The call's result; when it succeeded and this process journals its calls,
    /// `journal` records it first.
    template <class Record> static int Journaled(int result, const Record& journal)
    {
        if (result == 0 && detail::FileStepsJournaled())
            journal();
        return result;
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
