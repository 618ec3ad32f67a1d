#include "PluginFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testactions
{
namespace
{
std::string Describe(const std::string& step, const std::string& path, const std::string& why)
{
    return "cannot " + step + " '" + path + "': " + why;
}

/// The process's umask, read from /proc/self/status, where no other thread sees the mask
/// change; every bit when it cannot be read.
mode_t ReadUmask()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 07777;
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (count <= 0)
        return 07777;
    buffer[count] = '\0';
    const char* line = std::strstr(buffer, "\nUmask:");
    if (line == nullptr)
        return 07777;
    return static_cast<mode_t>(std::strtoul(line + std::strlen("\nUmask:"), nullptr, 8));
}

/// Whether the system cannot copy between the two files inside the kernel (the copy goes
/// through a buffer instead).
bool CannotCopyInKernel(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}
} // namespace

std::string Parent(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

FileError::FileError(const std::string& step, const std::string& path, int error)
    : std::runtime_error(Describe(step, path, std::strerror(error))), m_error(error)
{
}

FileError::FileError(const std::string& step, const std::string& path, const std::string& why)
    : std::runtime_error(Describe(step, path, why)), m_error(0)
{
}

PluginFiles::~PluginFiles()
{
    for (const auto& kept : m_kept)
        if (kept.second.owned)
            m_fileSystem.Close(kept.second.fd);
}

bool PluginFiles::UmaskNarrows(mode_t mode)
{
    // The engine never changes its umask while an action runs: read once per action.
    if (!m_umaskRead)
    {
        m_umask = ReadUmask();
        m_umaskRead = true;
    }
    return (mode & ~m_umask) != mode;
}

EntryKind PluginFiles::Probe(const std::string& path, mode_t* mode, off_t* size)
{
    struct stat status
    {
    };
    if (m_fileSystem.Status(AT_FDCWD, path.c_str(), status, AT_SYMLINK_NOFOLLOW) != 0)
    {
        if (errno == ENOENT || errno == ENOTDIR)
            return EntryKind::None;
        throw FileError("look at", path, errno);
    }
    if (mode != nullptr)
        *mode = status.st_mode & 07777;
    if (size != nullptr)
        *size = status.st_size;
    if (S_ISREG(status.st_mode))
        return EntryKind::File;
    if (S_ISDIR(status.st_mode))
        return EntryKind::Folder;
    if (S_ISLNK(status.st_mode))
        return EntryKind::Link;
    return EntryKind::Other;
}

bool PluginFiles::IsFolderFollowingLinks(const std::string& path)
{
    struct stat status
    {
    };
    if (m_fileSystem.Status(AT_FDCWD, path.c_str(), status, 0) != 0)
    {
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        throw FileError("look at", path, errno);
    }
    return S_ISDIR(status.st_mode);
}

std::vector<std::string> PluginFiles::MissingFolders(const std::string& path)
{
    std::vector<std::string> missing;
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    EntryKind kind = EntryKind::None;
    while (folder != "/" && (kind = Probe(folder)) == EntryKind::None)
    {
        missing.insert(missing.begin(), folder);
        folder = Parent(folder);
    }
    // The first folder that is there may be a soft link to a folder (an install root the
    // user linked); anything else cannot hold the missing ones. A folder itself needs no
    // second look.
    if (kind != EntryKind::Folder && !IsFolderFollowingLinks(folder))
        throw FileError("make folders in", folder, ENOTDIR);
    return missing;
}

bool PluginFiles::MakeFolder(const std::string& path, mode_t mode)
{
    if (m_fileSystem.MakeFolder(AT_FDCWD, path.c_str(), mode) == 0)
    {
        if (UmaskNarrows(mode))
        {
            Platform::ScopedDescriptor fd(
                m_fileSystem, m_fileSystem.Open(AT_FDCWD, path.c_str(),
                                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
            if (fd.get() < 0 || m_fileSystem.ChangeMode(fd.get(), mode) != 0)
                throw FileError("set the mode of", path, errno);
        }
        return true;
    }
    const int error = errno;
    if (error == EEXIST && Probe(path) == EntryKind::Folder)
        return false;
    throw FileError("make the folder", path, error);
}

void PluginFiles::WriteAll(int fd, const char* data, std::size_t size, const std::string& path)
{
    std::size_t written = 0;
    while (written < size)
    {
        const ssize_t count = m_fileSystem.Write(fd, data + written, size - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            throw FileError("write", path, count < 0 ? errno : EIO);
        written += static_cast<std::size_t>(count);
    }
}

void PluginFiles::KeepOrClose(Platform::ScopedDescriptor& target, const std::string& path)
{
    if (m_owned < KeptLimit)
    {
        // The closing flush finds the file through it, instead of opening it again. A late
        // write error that the close would have told, the flush tells.
        Kept& kept = m_kept[path];
        kept = {target.release(), true};
        ++m_owned;
        return;
    }
    if (target.close() != 0)
        throw FileError("write", path, errno);
}

void PluginFiles::Forget(const std::string& path)
{
    if (m_kept.empty())
        return;
    const auto drop = [&](std::map<std::string, Kept>::iterator it) {
        if (it->second.owned)
        {
            m_fileSystem.Close(it->second.fd);
            --m_owned;
        }
        return m_kept.erase(it);
    };
    const auto exact = m_kept.find(path);
    if (exact != m_kept.end())
        drop(exact);
    // What lies below the path: "a/x" sorts after "a-x" and "a.x", so not next to "a".
    const std::string folder = !path.empty() && path.back() == '/' ? path : path + "/";
    for (auto it = m_kept.lower_bound(folder);
         it != m_kept.end() && it->first.compare(0, folder.size(), folder) == 0;)
        it = drop(it);
}

void PluginFiles::CopyFile(const std::string& from, const std::string& to, mode_t mode, off_t size)
{
    Platform::ScopedDescriptor source(
        m_fileSystem, m_fileSystem.Open(AT_FDCWD, from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (source.get() < 0)
        throw FileError("open", from, errno);
    Forget(to);
    // Made afresh where nothing is there, so that its mode is the one given (but for what
    // the umask took); a file there is emptied and keeps its own until it is set below.
    bool made = true;
    int fd = m_fileSystem.Open(AT_FDCWD, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               mode & 0777);
    if (fd < 0 && errno == EEXIST)
    {
        made = false;
        fd = m_fileSystem.Open(AT_FDCWD, to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                               mode & 0777);
    }
    Platform::ScopedDescriptor target(m_fileSystem, fd);
    if (target.get() < 0)
        throw FileError("create", to, errno);
    off_t copied = 0;
    // Inside the kernel first: one call copies a file whose size is known, asking for a
    // byte more than it holds, so that an answer short of that which ends the file where
    // its size said it ended found the end (as a read short of the buffer does below).
    // Where the system cannot, or answers 0 (the end, or a file system that cannot copy
    // in the kernel), the buffer reads on from where it stopped.
    for (;;)
    {
        const std::size_t asked =
            size >= 0 && copied <= size ? static_cast<std::size_t>(size - copied) + 1 : std::size_t(1) << 20;
        const ssize_t count = m_fileSystem.CopyRange(source.get(), target.get(), asked);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && !CannotCopyInKernel(errno))
            throw FileError("write", to, errno);
        if (count <= 0)
            break;
        copied += count;
        if (copied == size && static_cast<std::size_t>(count) < asked)
        {
            SetCopiedMode(target.get(), to, mode, made);
            KeepOrClose(target, to);
            return;
        }
    }
    m_buffer.resize(64 * 1024);
    for (;;)
    {
        const ssize_t count = m_fileSystem.Read(source.get(), m_buffer.data(), m_buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw FileError("read", from, errno);
        if (count == 0)
            break;
        WriteAll(target.get(), m_buffer.data(), static_cast<std::size_t>(count), to);
        copied += count;
        // A read short of the buffer that ends the file where its size said it ended found
        // the end: the read that would answer 0 is spared. A file that grew since its size
        // was taken has more by then (the copy reads on until a read answers 0), and one
        // that shrank ends earlier, on a read that answers 0. What is added after this
        // read, a read answering 0 would not have waited for either.
        if (copied == size && static_cast<std::size_t>(count) < m_buffer.size())
            break;
    }
    SetCopiedMode(target.get(), to, mode, made);
    KeepOrClose(target, to);
}

void PluginFiles::SetCopiedMode(int fd, const std::string& path, mode_t mode, bool made)
{
    // The bits as the source has them, whatever the process's umask took away: set again
    // where the file was there before, the umask took bits, or a set-id or sticky bit is
    // asked for (which the creation was not given).
    if ((!made || (mode & 07000) != 0 || UmaskNarrows(mode & 0777)) && m_fileSystem.ChangeMode(fd, mode) != 0)
        throw FileError("set the mode of", path, errno);
}

void PluginFiles::CopyLink(const std::string& from, const std::string& to)
{
    std::string text(4096, '\0');
    const ssize_t size = m_fileSystem.ReadLink(AT_FDCWD, from.c_str(), &text[0], text.size());
    if (size < 0)
        throw FileError("read the link", from, errno);
    if (static_cast<std::size_t>(size) >= text.size())
        throw FileError("read the link", from, ENAMETOOLONG);
    text.resize(static_cast<std::size_t>(size));
    Forget(to);
    if (m_fileSystem.Link(text.c_str(), AT_FDCWD, to.c_str()) != 0)
        throw FileError("make the link", to, errno);
}

bool PluginFiles::Remove(const std::string& path)
{
    Forget(path);
    if (m_fileSystem.Remove(AT_FDCWD, path.c_str(), 0) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    throw FileError("remove", path, errno);
}

bool PluginFiles::RemoveEmptyFolder(const std::string& path)
{
    Forget(path);
    if (m_fileSystem.Remove(AT_FDCWD, path.c_str(), AT_REMOVEDIR) == 0)
        return true;
    if (errno == ENOENT || errno == ENOTEMPTY || errno == EEXIST || errno == ENOTDIR)
        return false;
    throw FileError("remove the folder", path, errno);
}

void PluginFiles::Move(const std::string& from, const std::string& to)
{
    Forget(from);
    Forget(to);
    if (m_fileSystem.Rename(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) == 0)
        return;
    if (errno != EXDEV)
        throw FileError("move", from, errno);
    mode_t mode = 0;
    off_t size = -1;
    const EntryKind kind = Probe(from, &mode, &size);
    if (kind == EntryKind::File)
        CopyFile(from, to, mode, size);
    else if (kind == EntryKind::Link)
        CopyLink(from, to);
    else
        throw FileError("move", from, EXDEV);
    Remove(from);
}

std::vector<std::string> PluginFiles::List(const std::string& folder)
{
    Platform::ScopedDescriptor fd(
        m_fileSystem, m_fileSystem.Open(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    std::vector<std::string> names;
    if (fd.get() < 0 || m_fileSystem.List(fd.get(), names) != 0)
        throw FileError("list", folder, errno);
    std::sort(names.begin(), names.end());
    return names;
}

bool PluginFiles::Read(const std::string& path, std::string& text)
{
    Platform::ScopedDescriptor fd(
        m_fileSystem, m_fileSystem.Open(AT_FDCWD, path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (fd.get() < 0)
    {
        if (errno == ENOENT)
            return false;
        throw FileError("open", path, errno);
    }
    text.clear();
    char buffer[4096];
    for (;;)
    {
        const ssize_t count = m_fileSystem.Read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw FileError("read", path, errno);
        if (count == 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

void PluginFiles::Write(const std::string& path, const std::string& text)
{
    Forget(path);
    Platform::ScopedDescriptor fd(
        m_fileSystem, m_fileSystem.Open(AT_FDCWD, path.c_str(),
                                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0)
        throw FileError("create", path, errno);
    if (UmaskNarrows(0644) && m_fileSystem.ChangeMode(fd.get(), 0644) != 0)
        throw FileError("set the mode of", path, errno);
    WriteAll(fd.get(), text.data(), text.size(), path);
    KeepOrClose(fd, path);
}

int PluginFiles::OpenToAppend(const std::string& path)
{
    Forget(path);
    Kept& kept = m_kept[path];
    kept.fd = m_fileSystem.Open(AT_FDCWD, path.c_str(),
                                O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    kept.owned = false;
    if (kept.fd < 0)
    {
        const int error = errno;
        m_kept.erase(path);
        throw FileError("open", path, error);
    }
    return kept.fd;
}

void PluginFiles::Append(int fd, const std::string& text, const std::string& path)
{
    WriteAll(fd, text.data(), text.size(), path);
}

void PluginFiles::Close(int fd)
{
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
        if (!it->second.owned && it->second.fd == fd)
        {
            m_kept.erase(it);
            break;
        }
    m_fileSystem.Close(fd);
}

void PluginFiles::Flush(const std::vector<std::string>& paths)
{
    // Each open first, then their flushes in one call, which lets the system make them
    // together: their waits on the disk overlap.
    std::vector<int> fds;
    std::vector<const std::string*> opened;
    std::vector<bool> owned;
    // Every allocation made before a kept descriptor changes hands: none can fail after.
    std::vector<int> errors(paths.size(), 0);
    fds.reserve(paths.size());
    opened.reserve(paths.size());
    owned.reserve(paths.size());
    const auto closeAll = [&] {
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (owned[i])
                m_fileSystem.Close(fds[i]);
    };
    for (const std::string& path : paths)
    {
        const auto kept = m_kept.find(path);
        if (kept != m_kept.end())
        {
            // The file this object wrote or appended to, still the entry at the path:
            // nothing to open. A written file's descriptor is this call's to close now.
            fds.push_back(kept->second.fd);
            opened.push_back(&path);
            owned.push_back(kept->second.owned);
            if (kept->second.owned)
            {
                m_kept.erase(kept);
                --m_owned;
            }
            continue;
        }
        // Never through a soft link (its entry is its folder's), and never waiting on a
        // pipe someone put there.
        const int fd =
            m_fileSystem.Open(AT_FDCWD, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        if (fd >= 0)
        {
            fds.push_back(fd);
            opened.push_back(&path);
            owned.push_back(true);
        }
        else if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR)
        {
            const int error = errno;
            closeAll();
            throw FileError("flush", path, error);
        }
        // Gone, or a link: nothing of its own to flush; its folder's flush records it.
    }
    const int answer = fds.empty() ? 0 : m_fileSystem.FlushAll(fds.data(), fds.size(), errors.data());
    closeAll();
    if (answer != 0)
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (errors[i] != 0)
                throw FileError("flush", *opened[i], errors[i]);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string EscapeField(const std::string& text)
{
    std::string escaped;
    for (const char c : text)
    {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\t')
            escaped += "\\t";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

std::string UnescapeField(const std::string& text)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\\' || i + 1 == text.size())
        {
            plain += text[i];
            continue;
        }
        const char next = text[++i];
        plain += next == 't' ? '\t' : next == 'n' ? '\n' : next;
    }
    return plain;
}

std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(UnescapeField(line.substr(start, tab == std::string::npos ? tab : tab - start)));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}
} // namespace testactions
