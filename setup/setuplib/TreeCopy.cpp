#include "setuplib/detail/TreeCopy.h"

#include "platform/FileError.h"
#include "platform/IFileSystem.h"
#include "platform/ProcessUmask.h"
#include "setuplib/DurableFile.h"

#include <Poco/Exception.h>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace
{
using Platform::IFileSystem;
using Platform::ScopedDescriptor;
using Platform::ThrowFileError;

void WriteAll(IFileSystem& fileSystem, int fd, const char* data, std::size_t size, const std::string& path)
{
    while (size > 0)
    {
        const ssize_t written = fileSystem.Write(fd, data, size);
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

/// Copies `size` bytes (what the source held when it was examined) inside the kernel;
/// false when the files or the system cannot, before anything was copied or on the way
/// (the positions then stand after what was copied, `size` is what is left): the rest
/// goes through a buffer.
bool CopyInKernel(IFileSystem& fileSystem, int in, int out, off_t& size, const std::string& targetPath)
{
    while (size > 0)
    {
        const ssize_t copied = fileSystem.CopyRange(in, out, static_cast<std::size_t>(size));
        if (copied < 0)
        {
            if (errno == EINTR)
                continue;
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
                return false;
            ThrowFileError(targetPath, errno);
        }
        // Some file systems answer 0 where they cannot copy in the kernel, not only at
        // the end of the source: the buffer reads on, and stops where the source ends.
        if (copied == 0)
            return false;
        size -= copied;
    }
    return true;
}

void CopyThroughBuffer(IFileSystem& fileSystem, int in, int out, off_t size, const std::string& targetPath)
{
    char buffer[64 * 1024];
    while (size > 0)
    {
        const ssize_t got = fileSystem.Read(
            in, buffer, static_cast<std::size_t>(std::min<off_t>(size, static_cast<off_t>(sizeof buffer))));
        if (got == 0)
            break;
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            ThrowFileError(targetPath, errno);
        }
        WriteAll(fileSystem, out, buffer, static_cast<std::size_t>(got), targetPath);
        size -= got;
    }
}

/// How a copy gives what it makes its modes: the bits it clears, and the process's umask
/// (read once per copy), which decides whether a mode given at creation needs setting again.
struct CopyModes
{
    mode_t clearedBits;
    mode_t umask;

    /// Whether an entry made with `mode` got it whole: the umask took none of its bits, it
    /// asks for no set-id or sticky bit (which creation may drop or the system refuse), and
    /// it is no folder taking the set-group-id bit of the folder that holds it.
    bool MadeExactly(mode_t mode, bool takesSetGroupId) const
    {
        return (mode & ~umask) == mode && (mode & 07000) == 0 && !takesSetGroupId;
    }
};

void CopyFile(IFileSystem& fileSystem, int sourceDir, int targetDir, const char* name,
              const struct stat& source, mode_t mode, const CopyModes& modes, const std::string& targetPath,
              TreeFlush* flush)
{
    // Non-blocking: the entry was a regular file when it was examined, but if something
    // has put a named pipe in its place since, the open must not wait for a writer.
    ScopedDescriptor in(fileSystem,
                        fileSystem.Open(sourceDir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0));
    if (in.get() < 0)
        ThrowFileError(targetPath, errno);
    ScopedDescriptor out(
        fileSystem,
        fileSystem.Open(targetDir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 07777));
    if (out.get() < 0)
        ThrowFileError(targetPath, errno);
    // The size the file had when examined: a file that grows meanwhile is copied as it
    // was, and one call copies a whole file, with no read to find its end.
    off_t size = source.st_size;
    if (!CopyInKernel(fileSystem, in.get(), out.get(), size, targetPath))
        CopyThroughBuffer(fileSystem, in.get(), out.get(), size, targetPath);
    // The mode given to open may have lost bits to the umask; the copy keeps the source's.
    if (!modes.MadeExactly(mode & 07777, false) && fileSystem.ChangeMode(out.get(), mode & 07777) != 0)
        ThrowFileError(targetPath, errno);
    if (flush != nullptr)
    {
        flush->Add(out.release(), targetPath);
        return;
    }
    if (out.close() != 0)
        ThrowFileError(targetPath, errno);
}

void CopyLink(IFileSystem& fileSystem, int sourceDir, int targetDir, const char* name,
              const std::string& targetPath)
{
    std::vector<char> text(256);
    for (;;)
    {
        const ssize_t length = fileSystem.ReadLink(sourceDir, name, text.data(), text.size());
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
    if (fileSystem.Link(linkText.c_str(), targetDir, name) != 0)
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

// What the engine copies is never writable by its group or by others, whatever the source
// allowed (media assembled under umask 002, a user's group-writable folder): another user
// could change the engine's copies of code and state.
const mode_t OthersWriteBits = S_IWGRP | S_IWOTH;

const int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

/// Makes room in an open target folder for the source entry of that name when
/// overlaying: true when a folder of that name is there for a source folder to merge
/// into; a file or soft link of that name that a file or soft link replaces is
/// removed; a file or soft link where a folder is, or a folder where a file or soft
/// link is, is refused.
bool PrepareOverlayEntry(IFileSystem& fileSystem, int targetDir, const char* name, const struct stat& source,
                         const std::string& targetPath)
{
    struct stat existing = {};
    if (fileSystem.Status(targetDir, name, existing, AT_SYMLINK_NOFOLLOW) != 0)
    {
        if (errno == ENOENT)
            return false;
        ThrowFileError(targetPath, errno);
    }
    if (S_ISDIR(existing.st_mode) != S_ISDIR(source.st_mode))
        ThrowFileError(targetPath, S_ISDIR(existing.st_mode) ? EISDIR : ENOTDIR);
    if (S_ISDIR(existing.st_mode))
        return true;
    if (fileSystem.Remove(targetDir, name, 0) != 0)
        ThrowFileError(targetPath, errno);
    return false;
}

void CopyEntries(IFileSystem& fileSystem, int sourceDir, int targetDir, const std::string& sourcePath,
                 const std::string& targetPath, bool overlay, bool passesSetGroupId, const CopyModes& modes,
                 TreeFlush* flush);

// Copies the entry `name` of an open source folder into an open target folder: into
// an empty one, or, when overlaying, beside entries that it replaces or merges with.
// Every mode given to a new file or folder loses the copy's cleared bits.
// `passesSetGroupId`: the target folder may hand its set-group-id bit to a folder made
// in it (its mode is not one the copy gave it). Each file and folder written goes to
// `flush` when there is one.
void CopyEntry(IFileSystem& fileSystem, int sourceDir, int targetDir, const char* name,
               const std::string& childSource, const std::string& childTarget, bool overlay,
               bool passesSetGroupId, const CopyModes& modes, TreeFlush* flush)
{
    struct stat st = {};
    if (fileSystem.Status(sourceDir, name, st, AT_SYMLINK_NOFOLLOW) != 0)
        ThrowFileError(childSource, errno);
    const bool copiable = S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode);
    const bool merges =
        overlay && copiable && PrepareOverlayEntry(fileSystem, targetDir, name, st, childTarget);
    if (S_ISREG(st.st_mode))
    {
        CopyFile(fileSystem, sourceDir, targetDir, name, st, st.st_mode & ~modes.clearedBits, modes,
                 childTarget, flush);
    }
    else if (S_ISLNK(st.st_mode))
    {
        CopyLink(fileSystem, sourceDir, targetDir, name, childTarget);
    }
    else if (S_ISDIR(st.st_mode))
    {
        // A new folder is made with its mode, which always lets its owner create its
        // entries; where creation did not give it exactly, it is set before them. A
        // folder merged into keeps its own.
        const mode_t mode = CopiedFolderMode(st.st_mode) & ~(modes.clearedBits & ~S_IRWXU);
        if (!merges && fileSystem.MakeFolder(targetDir, name, mode) != 0)
            ThrowFileError(childTarget, errno);
        ScopedDescriptor childSourceDir(fileSystem, fileSystem.Open(sourceDir, name, FolderFlags, 0));
        if (childSourceDir.get() < 0)
            ThrowFileError(childSource, errno);
        ScopedDescriptor childTargetDir(fileSystem, fileSystem.Open(targetDir, name, FolderFlags, 0));
        if (childTargetDir.get() < 0)
            ThrowFileError(childTarget, errno);
        if (!merges && !modes.MadeExactly(mode, passesSetGroupId) &&
            fileSystem.ChangeMode(childTargetDir.get(), mode) != 0)
            ThrowFileError(childTarget, errno);
        CopyEntries(fileSystem, childSourceDir.get(), childTargetDir.get(), childSource, childTarget, merges,
                    merges || (mode & S_ISGID) != 0, modes, flush);
        if (flush != nullptr)
            flush->Add(childTargetDir.release(), childTarget);
    }
    else
    {
        throw Poco::FileException(childSource, "not a file, folder or soft link; refused", 0);
    }
}

// Copies the entries of an open source folder into an open target folder: an empty
// one, or, when overlaying, one whose same-named entries the source's replace or
// merge with.
void CopyEntries(IFileSystem& fileSystem, int sourceDir, int targetDir, const std::string& sourcePath,
                 const std::string& targetPath, bool overlay, bool passesSetGroupId, const CopyModes& modes,
                 TreeFlush* flush)
{
    std::vector<std::string> names;
    if (fileSystem.List(sourceDir, names) != 0)
        ThrowFileError(sourcePath, errno);
    for (const std::string& entry : names)
        CopyEntry(fileSystem, sourceDir, targetDir, entry.c_str(), sourcePath + "/" + entry,
                  targetPath + "/" + entry, overlay, passesSetGroupId, modes, flush);
}

void RemoveEntry(IFileSystem& fileSystem, int parentDir, const char* name, const std::string& path,
                 ReadOnlyFolders readOnly);

// Removes every entry of an open folder. The names are read first: removing while a
// listing is open may make it skip entries.
void RemoveEntries(IFileSystem& fileSystem, int dir, const std::string& path, ReadOnlyFolders readOnly)
{
    std::vector<std::string> names;
    if (fileSystem.List(dir, names) != 0)
        ThrowFileError(path, errno);
    for (const std::string& name : names)
        RemoveEntry(fileSystem, dir, name.c_str(), path + "/" + name, readOnly);
}

// Opens a folder to empty it, first making it owner-usable: entries of a read-only
// folder cannot be removed. Opened without following a soft link, so the mode is
// changed on the folder itself; only a folder that cannot even be opened (no read
// bit) is changed by name first.
int OpenFolderToEmpty(IFileSystem& fileSystem, int parentDir, const char* name, const struct stat& st)
{
    const mode_t usable = (st.st_mode & 07777) | S_IRWXU;
    int fd = fileSystem.Open(parentDir, name, FolderFlags, 0);
    if (fd < 0 && errno == EACCES && fileSystem.ChangeModeAt(parentDir, name, usable) == 0)
        fd = fileSystem.Open(parentDir, name, FolderFlags, 0);
    if (fd >= 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
        static_cast<void>(fileSystem.ChangeMode(fd, usable)); // else the removals below say why
    return fd;
}

void RemoveEntry(IFileSystem& fileSystem, int parentDir, const char* name, const std::string& path,
                 ReadOnlyFolders readOnly)
{
    struct stat st = {};
    if (fileSystem.Status(parentDir, name, st, AT_SYMLINK_NOFOLLOW) != 0)
        ThrowFileError(path, errno);
    if (S_ISDIR(st.st_mode))
    {
        {
            ScopedDescriptor dir(fileSystem, readOnly == ReadOnlyFolders::MakeWritable
                                                 ? OpenFolderToEmpty(fileSystem, parentDir, name, st)
                                                 : fileSystem.Open(parentDir, name, FolderFlags, 0));
            if (dir.get() < 0)
                ThrowFileError(path, errno);
            RemoveEntries(fileSystem, dir.get(), path, readOnly);
        }
        if (fileSystem.Remove(parentDir, name, AT_REMOVEDIR) != 0)
            ThrowFileError(path, errno);
        return;
    }
    // A file, a soft link (never followed) or any other kind of entry.
    if (fileSystem.Remove(parentDir, name, 0) != 0)
        ThrowFileError(path, errno);
}
} // namespace

std::size_t TreeFlush::Window()
{
    static const std::size_t window = [] {
        std::size_t most = 512;
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            most = std::min(most, std::max<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 2), 16));
        return most;
    }();
    return window;
}

TreeFlush::TreeFlush() : m_fileSystem(Platform::GetFileSystem())
{
}

TreeFlush::~TreeFlush()
{
    for (const Held& held : m_held)
        m_fileSystem->Close(held.fd);
}

void TreeFlush::Add(int fd, const std::string& path)
{
    if (m_held.size() >= Window())
        FlushHeld();
    m_held.push_back(Held{fd, path, m_tag});
}

void TreeFlush::FlushHeld()
{
    std::vector<int> fds;
    fds.reserve(m_held.size());
    for (const Held& held : m_held)
        fds.push_back(held.fd);
    std::vector<int> errors(fds.size(), 0);
    static_cast<void>(m_fileSystem->FlushAll(fds.data(), fds.size(), errors.data()));
    for (std::size_t i = 0; i < m_held.size(); ++i)
    {
        if (errors[i] != 0)
            m_failures.push_back(Failure{m_held[i].tag, m_held[i].path, errors[i]});
        // A write error shows at the flush; the close after it has nothing left to tell.
        m_fileSystem->Close(m_held[i].fd);
    }
    m_held.clear();
}

std::vector<TreeFlush::Failure> TreeFlush::Finish()
{
    if (!m_held.empty())
        FlushHeld();
    std::vector<Failure> failures;
    failures.swap(m_failures);
    return failures;
}

void TreeFlush::FinishOrThrow()
{
    const std::vector<Failure> failures = Finish();
    if (!failures.empty())
        ThrowFileError(failures.front().path, failures.front().error);
}

namespace
{
/// Gives the empty folder `target` the mode of the copied folder `sourceDir` (whose
/// status is `st`), then copies what that holds into it.
void CopyIntoEmptyFolder(IFileSystem& fileSystem, int sourceDir, const struct stat& st,
                         const std::string& source, const std::string& target, TreeFlush* flush)
{
    ScopedDescriptor targetDir(fileSystem, fileSystem.Open(AT_FDCWD, target.c_str(), FolderFlags, 0));
    if (targetDir.get() < 0)
        ThrowFileError(target, errno);
    // Set before its entries are made, so that they know what it hands on to the folders
    // made in it; the mode always lets its owner make them.
    const mode_t mode = CopiedFolderMode(st.st_mode) & ~OthersWriteBits;
    if (fileSystem.ChangeMode(targetDir.get(), mode) != 0)
        ThrowFileError(target, errno);
    CopyEntries(fileSystem, sourceDir, targetDir.get(), source, target, false, (mode & S_ISGID) != 0,
                CopyModes{OthersWriteBits, Platform::ProcessUmask()}, flush);
    if (flush != nullptr)
        flush->Add(targetDir.release(), target);
}

/// Opens the folder `source` to copy it, with its status.
int OpenSourceFolder(IFileSystem& fileSystem, const std::string& source, struct stat& st)
{
    const int fd = fileSystem.Open(AT_FDCWD, source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        ThrowFileError(source, errno);
    ScopedDescriptor sourceDir(fileSystem, fd);
    if (fileSystem.Status(fd, "", st, AT_EMPTY_PATH) != 0)
        ThrowFileError(source, errno);
    return sourceDir.release();
}
} // namespace

void CopyFolderTree(const std::string& source, const std::string& target, TreeFlush* flush)
{
    const boost::shared_ptr<IFileSystem> fileSystem = Platform::GetFileSystem();
    struct stat st = {};
    ScopedDescriptor sourceDir(*fileSystem, OpenSourceFolder(*fileSystem, source, st));
    if (fileSystem->MakeFolder(AT_FDCWD, target.c_str(), 0700) != 0)
        ThrowFileError(target, errno);
    CopyIntoEmptyFolder(*fileSystem, sourceDir.get(), st, source, target, flush);
}

void CopyFolderTreeInto(const std::string& source, const std::string& target, TreeFlush* flush)
{
    const boost::shared_ptr<IFileSystem> fileSystem = Platform::GetFileSystem();
    struct stat st = {};
    ScopedDescriptor sourceDir(*fileSystem, OpenSourceFolder(*fileSystem, source, st));
    CopyIntoEmptyFolder(*fileSystem, sourceDir.get(), st, source, target, flush);
}

void OverlayFolderTree(const std::string& source, const std::string& target, TreeFlush* flush)
{
    const boost::shared_ptr<IFileSystem> fileSystem = Platform::GetFileSystem();
    ScopedDescriptor sourceDir(
        *fileSystem, fileSystem->Open(AT_FDCWD, source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (sourceDir.get() < 0)
        ThrowFileError(source, errno);
    ScopedDescriptor targetDir(*fileSystem, fileSystem->Open(AT_FDCWD, target.c_str(), FolderFlags, 0));
    if (targetDir.get() < 0)
        ThrowFileError(target, errno);
    CopyEntries(*fileSystem, sourceDir.get(), targetDir.get(), source, target, true, true,
                CopyModes{OthersWriteBits, Platform::ProcessUmask()}, flush);
    if (flush != nullptr)
        flush->Add(targetDir.release(), target);
}

void CopyEntryInto(const std::string& source, const std::string& targetFolder, mode_t clearedBits)
{
    std::string entry = source;
    while (entry.size() > 1 && entry.back() == '/')
        entry.pop_back();
    const std::string::size_type slash = entry.rfind('/');
    const std::string name = slash == std::string::npos ? entry : entry.substr(slash + 1);
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : entry.substr(0, slash);
    if (name.empty() || name == "/" || name == "." || name == "..")
        throw Poco::FileException(source, "an entry without a name of its own", 0);

    const boost::shared_ptr<IFileSystem> fileSystem = Platform::GetFileSystem();
    ScopedDescriptor sourceDir(
        *fileSystem, fileSystem->Open(AT_FDCWD, parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (sourceDir.get() < 0)
        ThrowFileError(parent, errno);
    ScopedDescriptor targetDir(
        *fileSystem, fileSystem->Open(AT_FDCWD, targetFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (targetDir.get() < 0)
        ThrowFileError(targetFolder, errno);
    std::string target = targetFolder;
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    CopyEntry(*fileSystem, sourceDir.get(), targetDir.get(), name.c_str(), entry, target + "/" + name, true,
              true, CopyModes{static_cast<mode_t>(clearedBits & 07777), Platform::ProcessUmask()}, nullptr);
}

void RemoveTree(const std::string& path, ReadOnlyFolders readOnly)
{
    const boost::shared_ptr<IFileSystem> fileSystem = Platform::GetFileSystem();
    RemoveEntry(*fileSystem, AT_FDCWD, path.c_str(), path, readOnly);
}

void FlushTree(const std::string& path)
{
    const boost::shared_ptr<IFileSystem> fileSystem = Platform::GetFileSystem();
    TreeFlush flush;
    // A folder's descriptor is given after those of its entries.
    const std::function<void(int, const char*, const std::string&)> walk = [&](int parent, const char* name,
                                                                               const std::string& entryPath) {
        struct stat st = {};
        if (fileSystem->Status(parent, name, st, AT_SYMLINK_NOFOLLOW) != 0)
            ThrowFileError(entryPath, errno);
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
            return;
        const int flags = S_ISDIR(st.st_mode) ? FolderFlags : O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        ScopedDescriptor fd(*fileSystem, fileSystem->Open(parent, name, flags, 0));
        if (fd.get() < 0)
            ThrowFileError(entryPath, errno);
        if (S_ISDIR(st.st_mode))
        {
            std::vector<std::string> names;
            if (fileSystem->List(fd.get(), names) != 0)
                ThrowFileError(entryPath, errno);
            for (const std::string& child : names)
                walk(fd.get(), child.c_str(), entryPath + "/" + child);
        }
        flush.Add(fd.release(), entryPath);
    };
    walk(AT_FDCWD, path.c_str(), path);
    flush.FinishOrThrow();
}

std::vector<TreeFlush::Failure> FlushFolders(const std::vector<std::string>& folders)
{
    const boost::shared_ptr<IFileSystem> fileSystem = Platform::GetFileSystem();
    std::vector<TreeFlush::Failure> unopened;
    TreeFlush flush;
    for (const std::string& folder : folders)
    {
        const int fd = fileSystem->Open(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (fd < 0)
            unopened.push_back(TreeFlush::Failure{0, folder, errno});
        else
            flush.Add(fd, folder);
    }
    std::vector<TreeFlush::Failure> failures = flush.Finish();
    failures.insert(failures.end(), unopened.begin(), unopened.end());
    return failures;
}

void FlushFolder(const std::string& folder)
{
    if (const int error = DurableFile::FlushFolder(folder))
        ThrowFileError(folder, error);
}

void RenamePath(const std::string& from, const std::string& to)
{
    if (Platform::GetFileSystem()->Rename(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) != 0)
        ThrowFileError(from, errno);
}
