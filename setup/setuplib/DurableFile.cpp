/*
 * Creates files and folders and replaces file contents so that the result outlasts a crash: data
 * is flushed through its own descriptor, and a new or renamed entry through the folder that holds
 * it. Results are 0 or an errno value, and the first failing step ends the operation. The public
 * functions fetch the file system from Platform and share the helpers below for flushing folders,
 * writing and building folder chains. Modes are corrected after creation, because the process
 * umask may have removed bits.
 */
#include "setuplib/DurableFile.h"

#include "platform/IFileSystem.h"
#include "platform/ProcessUmask.h"
#include "setuplib/FolderPaths.h"

#include <algorithm>
#include <boost/shared_ptr.hpp>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace DurableFile
{
namespace
{
using Platform::IFileSystem;
using Platform::ScopedDescriptor;

// The returned errno is read before the descriptor's destructor runs, so closing cannot replace
// it.
int FlushFolderWith(IFileSystem& fileSystem, const std::string& folder)
{
    ScopedDescriptor fd(fileSystem,
                        fileSystem.Open(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (fd.get() < 0)
        return errno;
    return fileSystem.Flush(fd.get()) == 0 ? 0 : errno;
}

// Write may accept only part of the data, so the loop advances by what was taken: if 4 of 10 bytes
// go out, the next call starts at offset 4 with 6 left. Empty input writes nothing and gives 0.
int WriteAll(IFileSystem& fileSystem, int fd, const std::string& bytes)
{
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0)
    {
        const ssize_t written = fileSystem.Write(fd, data, size);
        if (written < 0)
        {
            // An interrupted call wrote nothing, so the same range is tried again.
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

/// SetCreatedMode for the folder just made at `folder`, opened without following a link.
int SetCreatedFolderMode(IFileSystem& fileSystem, const std::string& folder, mode_t mode)
{
    if ((mode & ~Platform::ProcessUmask()) == mode)
        return 0;
    ScopedDescriptor fd(fileSystem, fileSystem.Open(AT_FDCWD, folder.c_str(),
                                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (fd.get() < 0)
        return errno;
    return fileSystem.ChangeMode(fd.get(), mode) == 0 ? 0 : errno;
}

/// MakeFolders, flushing each folder that holds a new one as `flush` says, or adding it
/// to `unflushed` where the caller flushes them itself.
int MakeFoldersWith(IFileSystem& fileSystem, const std::string& folder, mode_t mode, NewFolders flush,
                    std::vector<std::string>* unflushed)
{
    struct stat status
    {
    };
    // An existing folder ends the recursion and is neither flushed nor listed.
    if (fileSystem.Status(AT_FDCWD, folder.c_str(), status, 0) == 0)
        return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const std::string parent = FolderPaths::ParentFolder(folder);
    // A path that is its own parent has nothing above it, which stops the recursion at the top.
    if (parent != folder)
    {
        // Parents come first: with only "/a" present, "/a/b/c" makes "/a/b" and flushes "/a", then
        // makes "/a/b/c" and flushes "/a/b".
        if (const int error = MakeFoldersWith(fileSystem, parent, mode, flush, unflushed))
            return error;
    }
    if (fileSystem.MakeFolder(AT_FDCWD, folder.c_str(), mode) == 0)
    {
        // Only a folder made by this call gets its mode set. With EEXIST, something else created
        // the entry after the status check, so its mode stays, but the parent is still flushed or
        // listed.
        if (const int error = SetCreatedFolderMode(fileSystem, folder, mode))
            return error;
    }
    else if (errno != EEXIST)
        return errno;
    if (unflushed == nullptr)
        return flush == NewFolders::Flushed ? FlushFolderWith(fileSystem, parent) : 0;
    // Siblings share a parent, so it is listed once, however many new folders it holds.
    if (std::find(unflushed->begin(), unflushed->end(), parent) == unflushed->end())
        unflushed->push_back(parent);
    return 0;
}
} // namespace

int MakeFolder(const std::string& folder, mode_t mode)
{
    IFileSystem& fileSystem = *Platform::GetFileSystem();
    if (fileSystem.MakeFolder(AT_FDCWD, folder.c_str(), mode) != 0)
        return errno;
    return SetCreatedFolderMode(fileSystem, folder, mode);
}

int MakeFolders(const std::string& folder, mode_t mode, NewFolders flush)
{
    return MakeFoldersWith(*Platform::GetFileSystem(), folder, mode, flush, nullptr);
}

int MakeFolders(const std::string& folder, mode_t mode, std::vector<std::string>& unflushed)
{
    // The flush argument has no effect here, since a non-null list takes precedence. Entries are
    // appended, so one list can serve several calls.
    return MakeFoldersWith(*Platform::GetFileSystem(), folder, mode, NewFolders::Flushed, &unflushed);
}

// O_EXCL makes an existing path fail with EEXIST instead of being opened.
int CreateExclusive(const std::string& path, mode_t mode)
{
    const boost::shared_ptr<IFileSystem> fileSystem = Platform::GetFileSystem();
    // Step 1.
    ScopedDescriptor fd(
        *fileSystem,
        fileSystem->Open(AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.get() < 0)
        return errno;
    if (const int error = SetCreatedMode(fd.get(), mode))
        return error;
    // Step 2.
    if (fileSystem->Flush(fd.get()) != 0)
        return errno;
    // Step 3.
    return FlushFolderWith(*fileSystem, FolderPaths::ParentFolder(path));
}

// Readers of the path see either the old content or the whole new one, because the bytes are
// complete and flushed under another name before the rename. An error from the last folder flush
// comes after the rename, so the new content is then already in place.
int WriteWhole(const std::string& path, const std::string& bytes, mode_t mode)
{
    const boost::shared_ptr<IFileSystem> fileSystem = Platform::GetFileSystem();
    // Staying in the target's folder keeps the rename within one directory, so one folder flush
    // covers it.
    const std::string newPath = path + "-new";
    // The error is passed by value, so errno is captured before Remove can overwrite it.
    const auto failed = [&](int error) {
        fileSystem->Remove(AT_FDCWD, newPath.c_str(), 0);
        return error;
    };
    {
        // Steps 1 and 2.
        ScopedDescriptor fd(*fileSystem,
                            fileSystem->Open(AT_FDCWD, newPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.get() < 0)
            return failed(errno);
        if (const int error = SetCreatedMode(fd.get(), mode))
            return failed(error);
        if (const int error = WriteAll(*fileSystem, fd.get(), bytes))
            return failed(error);
        if (fileSystem->Flush(fd.get()) != 0)
            return failed(errno);
        // A late write error shows at close.
        if (fd.close() != 0)
            return failed(errno);
    }
    // Step 3.
    if (fileSystem->Rename(AT_FDCWD, newPath.c_str(), AT_FDCWD, path.c_str()) != 0)
        return failed(errno);
    // Step 4.
    return FlushFolderWith(*fileSystem, FolderPaths::ParentFolder(path));
}

int SetCreatedMode(int fd, mode_t mode)
{
    // With umask 022, mode 0755 loses no bits and needs no call, while 0775 would be created as
    // 0755 and is set explicitly.
    if ((mode & ~Platform::ProcessUmask()) == mode)
        return 0;
    return Platform::GetFileSystem()->ChangeMode(fd, mode) == 0 ? 0 : errno;
}

int FlushFile(const std::string& path)
{
    const boost::shared_ptr<IFileSystem> fileSystem = Platform::GetFileSystem();
    ScopedDescriptor fd(*fileSystem,
                        fileSystem->Open(AT_FDCWD, path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (fd.get() < 0)
        return errno;
    return fileSystem->Flush(fd.get()) == 0 ? 0 : errno;
}

int FlushFolder(const std::string& folder)
{
    return FlushFolderWith(*Platform::GetFileSystem(), folder);
}
} // namespace DurableFile
