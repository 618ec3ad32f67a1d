#include "setuplib/TreeCopy.h"

#include "platform/FileError.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using Platform::ThrowFileError;

/// Closes a descriptor when it goes out of scope.
class Descriptor
{
  public:
    explicit Descriptor(int fd) : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const
    {
        return m_fd;
    }
    /// Closes now, so that a failing close (a late write error) is seen.
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

  private:
    int m_fd;
};

struct DirCloser
{
    void operator()(DIR* dir) const
    {
        ::closedir(dir);
    }
};

void WriteAll(int fd, const char* data, std::size_t size, const std::string& path)
{
    while (size > 0)
    {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            ThrowFileError(path, errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void CopyFile(int sourceDir, int targetDir, const char* name, mode_t mode, const std::string& targetPath)
{
    Descriptor in(::openat(sourceDir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (in.get() < 0)
        ThrowFileError(targetPath, errno);
    Descriptor out(
        ::openat(targetDir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 07777));
    if (out.get() < 0)
        ThrowFileError(targetPath, errno);
    char buffer[64 * 1024];
    for (;;)
    {
        const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            ThrowFileError(targetPath, errno);
        }
        WriteAll(out.get(), buffer, static_cast<std::size_t>(got), targetPath);
    }
    // The mode given to open is narrowed by the umask; the copy keeps the source's.
    if (::fchmod(out.get(), mode & 07777) != 0)
        ThrowFileError(targetPath, errno);
    if (out.close() != 0)
        ThrowFileError(targetPath, errno);
}

void CopyLink(int sourceDir, int targetDir, const char* name, const std::string& targetPath)
{
    std::vector<char> text(256);
    for (;;)
    {
        const ssize_t length = ::readlinkat(sourceDir, name, text.data(), text.size());
        if (length < 0)
            ThrowFileError(targetPath, errno);
        if (static_cast<std::size_t>(length) < text.size())
        {
            text.resize(static_cast<std::size_t>(length));
            break;
        }
        text.resize(text.size() * 2);
    }
    const std::string linkText(text.begin(), text.end());
    if (::symlinkat(linkText.c_str(), targetDir, name) != 0)
        ThrowFileError(targetPath, errno);
}

// A copied folder keeps the source's bits and is always usable by its owner: copies
// of read-only media (folders 0555) must still be renamed into place (moving a folder
// to another parent writes its ".." entry) and removed when an attempt fails. Files
// keep their bits exactly.
mode_t CopiedFolderMode(mode_t sourceMode)
{
    return (sourceMode & 07777) | S_IRWXU;
}

// Copies the entries of an open source folder into an open, empty target folder.
void CopyEntries(int sourceDir, int targetDir, const std::string& sourcePath, const std::string& targetPath)
{
    const int listFd = ::dup(sourceDir);
    if (listFd < 0)
        ThrowFileError(sourcePath, errno);
    std::unique_ptr<DIR, DirCloser> listing(::fdopendir(listFd));
    if (!listing)
    {
        const int error = errno;
        ::close(listFd);
        ThrowFileError(sourcePath, error);
    }
    for (;;)
    {
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (entry == nullptr)
        {
            if (errno != 0)
                ThrowFileError(sourcePath, errno);
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        const std::string childTarget = targetPath + "/" + name;
        struct stat st = {};
        if (::fstatat(sourceDir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            ThrowFileError(sourcePath + "/" + name, errno);
        if (S_ISREG(st.st_mode))
        {
            CopyFile(sourceDir, targetDir, name, st.st_mode, childTarget);
        }
        else if (S_ISLNK(st.st_mode))
        {
            CopyLink(sourceDir, targetDir, name, childTarget);
        }
        else if (S_ISDIR(st.st_mode))
        {
            // Made owner-writable first so that its entries can be created; its own
            // mode is set once it is filled.
            if (::mkdirat(targetDir, name, 0700) != 0)
                ThrowFileError(childTarget, errno);
            Descriptor childSource(
                ::openat(sourceDir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
            if (childSource.get() < 0)
                ThrowFileError(sourcePath + "/" + name, errno);
            Descriptor childTargetDir(
                ::openat(targetDir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
            if (childTargetDir.get() < 0)
                ThrowFileError(childTarget, errno);
            CopyEntries(childSource.get(), childTargetDir.get(), sourcePath + "/" + name, childTarget);
            if (::fchmod(childTargetDir.get(), CopiedFolderMode(st.st_mode)) != 0)
                ThrowFileError(childTarget, errno);
        }
        else
        {
            throw Poco::FileException(sourcePath + "/" + name, "not a file, folder or soft link; refused", 0);
        }
    }
}
void RemoveEntry(int parentDir, const char* name, const std::string& path);

// Removes every entry of an open folder. The names are read first: removing while a
// listing is open may make it skip entries.
void RemoveEntries(int dir, const std::string& path)
{
    std::vector<std::string> names;
    {
        const int listFd = ::dup(dir);
        if (listFd < 0)
            ThrowFileError(path, errno);
        std::unique_ptr<DIR, DirCloser> listing(::fdopendir(listFd));
        if (!listing)
        {
            const int error = errno;
            ::close(listFd);
            ThrowFileError(path, error);
        }
        for (;;)
        {
            errno = 0;
            const dirent* entry = ::readdir(listing.get());
            if (entry == nullptr)
            {
                if (errno != 0)
                    ThrowFileError(path, errno);
                break;
            }
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
    }
    for (const std::string& name : names)
        RemoveEntry(dir, name.c_str(), path + "/" + name);
}

// Opens a folder to empty it, first making it owner-usable: entries of a read-only
// folder cannot be removed. Opened without following a soft link, so the mode is
// changed on the folder itself; only a folder that cannot even be opened (no read
// bit) is changed by name first.
int OpenFolderToEmpty(int parentDir, const char* name, const struct stat& st)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
    int fd = ::openat(parentDir, name, flags);
    if (fd < 0 && errno == EACCES && ::fchmodat(parentDir, name, (st.st_mode & 07777) | S_IRWXU, 0) == 0)
        fd = ::openat(parentDir, name, flags);
    if (fd >= 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
        static_cast<void>(::fchmod(fd, (st.st_mode & 07777) | S_IRWXU)); // else the removals below say why
    return fd;
}

void RemoveEntry(int parentDir, const char* name, const std::string& path)
{
    struct stat st = {};
    if (::fstatat(parentDir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        ThrowFileError(path, errno);
    if (S_ISDIR(st.st_mode))
    {
        {
            Descriptor dir(OpenFolderToEmpty(parentDir, name, st));
            if (dir.get() < 0)
                ThrowFileError(path, errno);
            RemoveEntries(dir.get(), path);
        }
        if (::unlinkat(parentDir, name, AT_REMOVEDIR) != 0)
            ThrowFileError(path, errno);
        return;
    }
    // A file, a soft link (never followed) or any other kind of entry.
    if (::unlinkat(parentDir, name, 0) != 0)
        ThrowFileError(path, errno);
}
} // namespace

void CopyFolderTree(const std::string& source, const std::string& target)
{
    Descriptor sourceDir(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (sourceDir.get() < 0)
        ThrowFileError(source, errno);
    struct stat st = {};
    if (::fstat(sourceDir.get(), &st) != 0)
        ThrowFileError(source, errno);
    if (::mkdir(target.c_str(), 0700) != 0)
        ThrowFileError(target, errno);
    Descriptor targetDir(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (targetDir.get() < 0)
        ThrowFileError(target, errno);
    CopyEntries(sourceDir.get(), targetDir.get(), source, target);
    if (::fchmod(targetDir.get(), CopiedFolderMode(st.st_mode)) != 0)
        ThrowFileError(target, errno);
}

void RemoveTree(const std::string& path)
{
    RemoveEntry(AT_FDCWD, path.c_str(), path);
}

void FlushFileSystem(const std::string& path)
{
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        ThrowFileError(path, errno);
    if (::syncfs(fd.get()) != 0)
        ThrowFileError(path, errno);
}

void FlushFolder(const std::string& folder)
{
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        ThrowFileError(folder, errno);
    if (::fsync(fd.get()) != 0)
        ThrowFileError(folder, errno);
}
