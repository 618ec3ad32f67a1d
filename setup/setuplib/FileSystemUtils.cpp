#include "setuplib/FileSystemUtils.h"

#include "PocoWrapper/File.h"
#include "PocoWrapper/String.h"
#include "platform/FileError.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "platform/VolumeInfo.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "setuplib/detail/FolderPaths.h"
#include "setuplib/detail/TreeCopy.h"

#include <Poco/Exception.h>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using FolderPaths::LogException;
using FolderPaths::OwnFolderName;
using FolderPaths::ParentOfFolder;
using FolderPaths::WithoutTrailingSeparator;

/// True for a soft link, and for an entry that cannot be examined: a soft link is
/// never followed, since what it points to lies outside the tree being walked.
bool IsSoftLink(const PocoWrapper::File& entry)
{
    try
    {
        return entry.isLink();
    }
    catch (const Poco::Exception&)
    {
        return true;
    }
}

/// Makes a folder usable by its owner (read, write, search) for as long as the object
/// lives, so that the entries of a read-only folder the engine owns can be removed;
/// gives the folder its own mode back if it is still there afterwards. Does nothing
/// for a folder that already allows it, and nothing it cannot do (a folder of another
/// user): the removals then report why they fail.
class OwnerUsableWhileEmptied
{
  public:
    explicit OwnerUsableWhileEmptied(const std::string& folder)
        : m_fileSystem(Platform::GetFileSystem()), m_folder(folder)
    {
        struct stat st = {};
        if (m_fileSystem->Status(AT_FDCWD, m_folder.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode) || (st.st_mode & S_IRWXU) == S_IRWXU)
            return;
        m_mode = st.st_mode & 07777;
        m_changed = m_fileSystem->ChangeModeAt(AT_FDCWD, m_folder.c_str(), m_mode | S_IRWXU) == 0;
    }
    ~OwnerUsableWhileEmptied()
    {
        struct stat st = {};
        if (m_changed && m_fileSystem->Status(AT_FDCWD, m_folder.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode))
            static_cast<void>(m_fileSystem->ChangeModeAt(AT_FDCWD, m_folder.c_str(), m_mode));
    }
    OwnerUsableWhileEmptied(const OwnerUsableWhileEmptied&) = delete;
    OwnerUsableWhileEmptied& operator=(const OwnerUsableWhileEmptied&) = delete;

  private:
    boost::shared_ptr<Platform::IFileSystem> m_fileSystem;
    std::string m_folder;
    mode_t m_mode = 0;
    bool m_changed = false;
};
} // namespace

std::wstring GetCurrentDir()
{
    // The buffer is the system's path limit; a longer current folder cannot be given.
    std::vector<char> buffer(PATH_MAX + 1);
    if (::getcwd(buffer.data(), buffer.size()) == nullptr)
    {
        if (errno == ERANGE)
            InstallLog::Error(
                L"Failed to get current directory.  Current directory length is greater than MAX_PATH.");
        else
            InstallLog::Error(L"Failed to get current directory. Error code: " + std::to_wstring(errno));
        return std::wstring();
    }
    return ToWideString(buffer.data());
}

bool SetCurrentDir(const std::wstring& folder)
{
    if (::chdir(ToUtf8String(folder).c_str()) == 0)
        return true;
    InstallLog::Error(L"Failed to change current directory to : " + folder + L". Error code: " +
                      std::to_wstring(errno));
    return false;
}

bool HasEnoughDiskSpace(const std::wstring& path, std::int64_t required)
{
    PocoWrapper::Path folder(path);
    folder.setFileName(L"");
    folder.makeAbsolute();
    folder.makeDirectory();
    std::int64_t available = 0;
    int errorCode = 0;
    if (!GetVolumeInfo()->GetAvailableBytes(ToUtf8String(folder.toString()), available, errorCode))
        return false;
    return available >= required;
}

bool IsOnFixedDrive(const std::wstring& path)
{
    return GetVolumeInfo()->IsOnFixedDrive(ToUtf8String(path));
}

namespace
{
bool RemoveFolderWith(const PocoWrapper::Path& folder, ReadOnlyFolders readOnly)
{
    const std::wstring text = folder.toString();
    try
    {
        PocoWrapper::File file(PocoWrapper::Path::forDirectory(text));
        if (!file.exists())
            return true;
        InstallLog::Info(L"Removing folder: " + text);
        // A soft link is removed itself, never descended through.
        RemoveTree(ToUtf8String(WithoutTrailingSeparator(text)), readOnly);
        return true;
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Info(L"Exception encountered removing folder: " + text);
        LogException(exception);
        return false;
    }
}
} // namespace

bool RemoveFolder(const PocoWrapper::Path& folder)
{
    return RemoveFolderWith(folder, ReadOnlyFolders::LeaveAsTheyAre);
}

bool RemoveFolderWithAttempts(const PocoWrapper::Path& folder, int attempts)
{
    for (int attempt = 1; attempt < attempts; ++attempt)
        if (RemoveFolderWith(folder, ReadOnlyFolders::MakeWritable))
            return true;
    return RemoveFolderWith(folder, ReadOnlyFolders::MakeWritable);
}

bool RemoveFile(const PocoWrapper::Path& file)
{
    const std::wstring text = file.toString();
    try
    {
        PocoWrapper::File target(text);
        if (!target.exists())
            return true;
        InstallLog::Info(L"Removing file: " + text);
        // As the file wrapper removes: an empty folder too, a soft link itself.
        const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
        const std::string path = ToUtf8String(text);
        struct stat st = {};
        const int flags =
            fileSystem->Status(AT_FDCWD, path.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)
                ? AT_REMOVEDIR
                : 0;
        if (fileSystem->Remove(AT_FDCWD, path.c_str(), flags) != 0)
            Platform::ThrowFileError(path, errno);
        return true;
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Info(L"Exception encountered removing file: " + text);
        LogException(exception);
        return false;
    }
}

std::wstring GetUniqueName(const std::wstring& folder, const std::wstring& baseName,
                           const std::wstring& extension)
{
    const PocoWrapper::Path parent = PocoWrapper::Path::forDirectory(folder);
    // Bounded: a path whose existence cannot be tested counts as taken, so a folder
    // that cannot be examined would otherwise keep the search going for ever.
    for (int n = 0; n < MaxUniqueNameTries; ++n)
    {
        std::wstring name = n == 0 ? baseName : PocoWrapper::format(L"%s.%d", baseName, n);
        if (!extension.empty())
            name += L"." + extension;
        const PocoWrapper::Path candidate(parent, name);
        if (!PocoWrapper::File(candidate).exists())
            return candidate.toString();
    }
    InstallLog::Error(L"GetUniqueName: no free name for " + baseName + L" in folder " + folder + L" after " +
                      std::to_wstring(MaxUniqueNameTries) + L" tries.");
    return std::wstring();
}

std::wstring GetUniqueTempName(const std::wstring& baseName, const std::wstring& extension)
{
    return GetUniqueName(PocoWrapper::Path::temp(), baseName, extension);
}

std::wstring GetUniqueSiblingName(const std::wstring& path)
{
    if (!PocoWrapper::File(path).exists())
        return path;
    if (HasTrailingBackslash(path))
    {
        const std::wstring unique = GetUniqueName(ParentOfFolder(path), OwnFolderName(path), L"");
        return unique.empty() ? unique : AddTrailingBackslash(unique);
    }
    const PocoWrapper::Path file(path);
    return GetUniqueName(file.parent().toString(), file.getBaseName(), file.getExtension());
}

// Durable sequence: (1) rename F into the scratch folder as D, (2) remove D. A crash
// after 1 leaves D, or part of it, in the scratch folder and nothing at F: the delete
// has happened for every caller, and the scratch folder is cleared with the install
// data it belongs to.
bool MoveFolderInto(const std::wstring& folder, const std::wstring& scratch)
{
    const std::wstring destination = GetUniqueName(scratch, OwnFolderName(folder), L"");
    if (destination.empty())
        return false;
    if (!PocoWrapper::File(scratch).createDirectories())
    {
        InstallLog::Error(L"Could not create temp dest folder " + destination);
        return false;
    }
    try
    {
        RenamePath(ToUtf8String(WithoutTrailingSeparator(folder)), ToUtf8String(destination));
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Error(L"Could not move src folder to temp dest folder.");
        InstallLog::Error(L"  Temp dest folder: " + destination);
        InstallLog::Error(L"  Src folder:    " + folder);
        LogException(exception);
        return false;
    }
    try
    {
        RemoveTree(ToUtf8String(destination), ReadOnlyFolders::LeaveAsTheyAre);
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Warn(L"Could not delete temp dest folder: " + AddTrailingBackslash(destination));
        LogException(exception, InstallLog::WarnLevel);
    }
    return true;
}

void RemoveFolderTree(const std::wstring& folder)
{
    PocoWrapper::File self(PocoWrapper::Path::forDirectory(folder));
    if (!self.exists() || IsSoftLink(self))
        return;
    const OwnerUsableWhileEmptied usable(ToUtf8String(WithoutTrailingSeparator(folder)));

    std::vector<std::wstring> names;
    self.list(names);
    for (const std::wstring& name : names)
    {
        const std::wstring child = JoinPath(WithoutTrailingSeparator(folder), name);
        PocoWrapper::File entry(child);
        if (!IsSoftLink(entry) && entry.isDirectory())
            RemoveFolderTree(child);
    }

    std::vector<std::wstring> left;
    if (self.list(left) && !left.empty())
        return;
    try
    {
        const std::string path = ToUtf8String(WithoutTrailingSeparator(folder));
        if (Platform::GetFileSystem()->Remove(AT_FDCWD, path.c_str(), AT_REMOVEDIR) != 0)
            Platform::ThrowFileError(path, errno);
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Info(L"Exception encountered removing folder: " + self.path());
        LogException(exception);
    }
}

TempFolderGuard::TempFolderGuard(const std::wstring& folder) : m_folder(folder)
{
}

TempFolderGuard::~TempFolderGuard()
{
    try
    {
        // The scratch copy may hold read-only parts; they go as well.
        if (PocoWrapper::File(m_folder).exists())
            RemoveTree(ToUtf8String(WithoutTrailingSeparator(m_folder)), ReadOnlyFolders::MakeWritable);
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Error(L"Could not delete temp dest folder: " + m_folder);
        LogException(exception);
    }
    catch (...)
    {
    }
}

void CopyIntoFolder(const std::wstring& entry, const std::wstring& folder, CopiedPermissions permissions)
{
    const mode_t clearedBits =
        permissions == CopiedPermissions::NotWritableByOthers ? (S_IWGRP | S_IWOTH) : 0;
    CopyEntryInto(ToUtf8String(entry), ToUtf8String(folder), clearedBits);
}

void RenameEntry(const std::wstring& from, const std::wstring& to)
{
    RenamePath(ToUtf8String(WithoutTrailingSeparator(from)), ToUtf8String(WithoutTrailingSeparator(to)));
}

bool ExchangeEntries(const std::wstring& first, const std::wstring& second)
{
    const std::string from = ToUtf8String(WithoutTrailingSeparator(first));
    const std::string to = ToUtf8String(WithoutTrailingSeparator(second));
    if (Platform::GetFileSystem()->Exchange(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) == 0)
        return true;
    const int error = errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP)
        return false;
    Platform::ThrowFileError(from, error);
    return false;
}

void FlushFolderTree(const std::wstring& path)
{
    FlushTree(ToUtf8String(WithoutTrailingSeparator(path)));
}

void FlushFolderEntries(const std::wstring& folder)
{
    FlushFolder(ToUtf8String(folder));
}
