// The file operations the engine's durable steps are made of, behind one interface that
// a test replaces to make any single step fail.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace Platform
{
/// The kinds of operation of IFileSystem, one per method except that ChangeMode and
/// ChangeModeAt are both Mode, Read and ReadAt both Read, Write, WriteAt and CopyRange all Write, Flush,
/// FlushData and each descriptor of FlushAll all Flush, and Rename, RenameNoReplace and Exchange all Rename.
/// A test double counts and fails calls by kind.
enum class FileOperation
{
    Open,
    Read,
    Write,
    Truncate,
    Close,
    Status,
    List,
    MakeFolder,
    Mode,
    Flush,
    FlushFileSystem,
    Rename,
    Link,
    ReadLink,
    Remove,
};

/// The kind's name in lower case ("rename"), for test messages.
const char* FileOperationName(FileOperation operation);

/// The file operations of the engine's own durable sequences: the tree copy and the
/// atomic replacement, the atomic delete and the scratch guard, soft links, the
/// durable files (setuplib/DurableFile.h), the manifest's SQLite files (through the
/// manifest library's VFS), and the reading of outside files. Each method stands for one system call, takes
/// what it takes (`folder` is an open folder or AT_FDCWD; paths are native, UTF-8) and answers as it does: -1
/// with errno set on failure. Nothing raises.
///
/// The engine reaches the file system through GetFileSystem() at each operation, so a
/// test that replaces it (SetFileSystem) sees and can fail every step, and tells what
/// a failure there leaves on disk. Implementations are used from any thread.
class IFileSystem
{
  public:
    virtual ~IFileSystem() = default;

    /// openat(2).
    virtual int Open(int folder, const char* path, int flags, mode_t mode) = 0;
    /// read(2).
    virtual ssize_t Read(int fd, void* buffer, std::size_t size) = 0;
    /// write(2).
    virtual ssize_t Write(int fd, const void* data, std::size_t size) = 0;
    /// pwrite(2): at an offset, leaving the file position alone.
    virtual ssize_t WriteAt(int fd, const void* data, std::size_t size, off_t offset) = 0;
    /// ftruncate(2).
    virtual int Truncate(int fd, off_t size) = 0;
    /// close(2).
    virtual int Close(int fd) = 0;
    /// fstatat(2); an open descriptor itself with the path "" and AT_EMPTY_PATH.
    virtual int Status(int folder, const char* path, struct stat& status, int flags) = 0;
    /// The names of the entries of an open folder, without "." and "..", in the order
    /// the file system gives them (getdents64(2) from the folder's start: the
    /// descriptor's position moves).
    virtual int List(int folder, std::vector<std::string>& names) = 0;
    /// mkdirat(2).
    virtual int MakeFolder(int folder, const char* path, mode_t mode) = 0;
    /// fchmod(2).
    virtual int ChangeMode(int fd, mode_t mode) = 0;
    /// fchmodat(2), which follows a soft link: for entries that cannot be opened.
    virtual int ChangeModeAt(int folder, const char* path, mode_t mode) = 0;
    /// fsync(2) of a file or a folder (a folder's entry list).
    virtual int Flush(int fd) = 0;
    /// fdatasync(2) of a file: its data and what reading it back needs (its size, its
    /// blocks), not its times or mode. A flush step like Flush.
    virtual int FlushData(int fd) = 0;
    /// syncfs(2): everything cached for the file system that holds the descriptor, other
    /// programs' writes included. The engine's own sequences never use it (their flushes
    /// are of their own files and folders); a plug-in may.
    virtual int FlushFileSystem(int fd) = 0;
    /// renameat(2).
    virtual int Rename(int fromFolder, const char* from, int toFolder, const char* to) = 0;
    /// renameat2(2) with RENAME_NOREPLACE: `from` takes the name `to` only while no entry
    /// holds it (EEXIST, both untouched, otherwise). Where the file system cannot, a hard
    /// link of `from` under `to` (linkat(2), EEXIST alike) and the removal of `from`: a
    /// crash between the two leaves both names on the one file. One step either way.
    virtual int RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to) = 0;
    /// renameat2(2) with RENAME_EXCHANGE: the two existing entries swap places in one
    /// step. EINVAL (or ENOSYS) where the file system cannot.
    virtual int Exchange(int firstFolder, const char* first, int secondFolder, const char* second) = 0;
    /// symlinkat(2): makes `path` a soft link holding `text`.
    virtual int Link(const char* text, int folder, const char* path) = 0;
    /// readlinkat(2).
    virtual ssize_t ReadLink(int folder, const char* path, char* buffer, std::size_t size) = 0;
    /// unlinkat(2); AT_REMOVEDIR for an empty folder.
    virtual int Remove(int folder, const char* path, int flags) = 0;

    // Added after the first plug-ins were built: a plug-in reaches this interface through
    // its context, so new calls go at its end, where they leave the others' places alone.

    /// copy_file_range(2) from the position of `from` to that of `to`, both moved on: up to
    /// `size` bytes copied inside the kernel (shared, where the file system can), 0 at the
    /// end of `from`. A write step like Write. EXDEV, EINVAL, ENOSYS or EOPNOTSUPP where
    /// the two files or the system cannot: the caller copies through a buffer instead.
    virtual ssize_t CopyRange(int from, int to, std::size_t size) = 0;
    /// Flush of each of `count` open files or folders, `fds[i]`, made together: the
    /// system may write them at once, so their waits on the disk overlap. Each is a flush
    /// step like Flush, taken in order; errors[i] receives 0 or the error number of
    /// fds[i]'s flush. Answers 0 when all were made, else -1 with errno that of the first
    /// that failed.
    virtual int FlushAll(const int* fds, std::size_t count, int* errors) = 0;
    /// pread(2): at an offset, leaving the file position alone.
    virtual ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t offset) = 0;
};

/// The file system in use: the real one unless a test set another. Thread-safe.
boost::shared_ptr<IFileSystem> GetFileSystem();

/// Makes `fileSystem` the file system of the whole process and returns the one it
/// replaces; an empty pointer restores the real one. Thread-safe.
boost::shared_ptr<IFileSystem> SetFileSystem(const boost::shared_ptr<IFileSystem>& fileSystem);

/// The real file system (the system calls themselves).
boost::shared_ptr<IFileSystem> GetRealFileSystem();

/// A descriptor closed, through the file system that opened it, when this goes out of
/// scope. Holds -1 (nothing) after a failed open.
class ScopedDescriptor
{
  public:
    ScopedDescriptor(IFileSystem& fileSystem, int fd) : m_fileSystem(fileSystem), m_fd(fd)
    {
    }
    ~ScopedDescriptor()
    {
        if (m_fd >= 0)
            m_fileSystem.Close(m_fd);
    }
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;

    int get() const
    {
        return m_fd;
    }
    /// Closes now, so that a failing close (a late write error) is seen; as close(2).
    int close()
    {
        const int result = m_fileSystem.Close(m_fd);
        m_fd = -1;
        return result;
    }
    /// Gives the descriptor up without closing it: the caller closes it.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

  private:
    IFileSystem& m_fileSystem;
    int m_fd;
};
} // namespace Platform
