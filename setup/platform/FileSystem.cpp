#include "platform/IFileSystem.h"
#include "platform/ServiceSlot.h"
#include "platform/detail/FileStepHook.h"
#include "platform/detail/FileStepJournal.h"
#include "platform/detail/FlushBatch.h"

#include <boost/make_shared.hpp>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
/// link made, a write or copy, truncation, mode change, flush, rename or removal) is first
/// counted for the crash tests (detail/FileStepHook.h), which costs one load when they are
/// not running; the count may
/// fail it instead of making it, as the system would. So is each read (an open that
/// neither makes nor empties a file, a read, a status, a listing, a soft link's text), in
/// a count of its own that runs only when a test names a read to fail. Once made, the power-cut tests'
/// journal records it (detail/FileStepJournal.h: a copy as the write of the bytes it
/// copied, each flush of FlushAll as a flush once all are made), at the cost of one more load when they are
/// not running.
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
            {
                if (const int error = detail::CountFileStep(
                        (flags & O_TRUNC) != 0 ? "create or empty" : "create", folder, path, -1))
                    return Failed(error);
            }
            else if (const int error = detail::CountFileRead("open", folder, path, -1))
                return Failed(error);
        }
        else if (const int error = detail::CountFileRead("open", folder, path, -1))
            return Failed(error);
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
        if (const int error = detail::CountFileRead("read", AT_FDCWD, nullptr, fd))
            return Failed(error);
        return ::read(fd, buffer, size);
    }
    ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t offset) override
    {
        if (const int error = detail::CountFileRead("read", AT_FDCWD, nullptr, fd))
            return Failed(error);
        return ::pread(fd, buffer, size, offset);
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
    ssize_t CopyRange(int from, int to, std::size_t size) override
    {
        if (const int error = detail::CountFileStep("write", AT_FDCWD, nullptr, to))
            return Failed(error);
        if (!detail::FileStepsJournaled())
            return ::copy_file_range(from, nullptr, to, nullptr, size, 0);
        const off_t readAt = ::lseek(from, 0, SEEK_CUR);
        const off_t writtenAt = ::lseek(to, 0, SEEK_CUR);
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, size, 0);
        if (copied > 0 && readAt >= 0 && writtenAt >= 0)
        {
            // The journal holds the bytes themselves: read back from the source, which
            // the copy opened for reading (the target may be open for writing only).
            const int error = errno;
            std::vector<char> bytes(static_cast<std::size_t>(copied));
            if (::pread(from, bytes.data(), bytes.size(), readAt) == copied)
                detail::JournalWrite(to, bytes.data(), bytes.size(), writtenAt);
            errno = error;
        }
        return copied;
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
        if (const int error = detail::CountFileRead("status", folder, path, -1))
            return Failed(error);
        return ::fstatat(folder, path, &status, flags);
    }
    int List(int folder, std::vector<std::string>& names) override
    {
        if (const int error = detail::CountFileRead("list", AT_FDCWD, nullptr, folder))
            return Failed(error);
        // The entries read straight from the folder's start, without the stream a
        // duplicate and opendir would cost (four calls more per folder).
        if (::lseek(folder, 0, SEEK_SET) < 0)
            return -1;
        alignas(8) char buffer[32 * 1024];
        for (;;)
        {
            const ssize_t got = ::getdents64(folder, buffer, sizeof buffer);
            if (got < 0)
            {
                if (errno == EINTR)
                    continue;
                return -1;
            }
            if (got == 0)
                return 0;
            for (ssize_t at = 0; at < got;)
            {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.emplace_back(entry->d_name);
                at += entry->d_reclen;
            }
        }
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
    int FlushAll(const int* fds, std::size_t count, int* errors) override
    {
        // Every step is counted first, in order, on the calling thread, so that a step's
        // number names the same flush in every run; then the flushes are made by a few
        // threads at once once one of them has waited on the device (detail/FlushBatch.h).
        std::vector<std::size_t> made;
        std::vector<long> steps(count, 0);
        made.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            errors[i] = detail::CountFileStep("flush", AT_FDCWD, nullptr, fds[i]);
            steps[i] = detail::LastFileStep();
            if (errors[i] == 0)
                made.push_back(i);
        }
        // The write-back of every file is started before any flush waits: their data then go
        // to the disk together, and a flush finds its file's data written or on the way
        // instead of starting them, alone, while the others wait. (Started as each file was
        // written instead, the write-back cost more processor time than it spared.)
        for (const std::size_t i : made)
            static_cast<void>(::sync_file_range(fds[i], 0, 0, SYNC_FILE_RANGE_WRITE));
        detail::FlushEach(made.size(), [&](std::size_t at) {
            if (::fsync(fds[made[at]]) != 0)
                errors[made[at]] = errno;
        });
        if (detail::FileStepsJournaled())
            for (const std::size_t i : made)
                if (errors[i] == 0)
                    detail::JournalFlush(fds[i], false, steps[i]);
        for (std::size_t i = 0; i < count; ++i)
            if (errors[i] != 0)
                return Failed(errors[i]);
        return 0;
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
        if (const int error = detail::CountFileRead("read link", folder, path, -1))
            return Failed(error);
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
