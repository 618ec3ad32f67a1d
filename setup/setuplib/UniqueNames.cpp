#include "setuplib/UniqueNames.h"

#include "PocoWrapper/Path.h"
#include "PocoWrapper/String.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "setuplib/FolderPaths.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

namespace
{
/// The n-th name GetUniqueName tries: the base, then the base numbered, each followed by
/// "." and the extension when there is one.
std::wstring NumberedName(const std::wstring& baseName, const std::wstring& extension, int n)
{
    std::wstring name = n == 0 ? baseName : PocoWrapper::format(L"%s.%d", baseName, n);
    if (!extension.empty())
        name += L"." + extension;
    return name;
}

void LogNoFreeName(const std::wstring& folder, const std::wstring& baseName)
{
    InstallLog::Error(L"GetUniqueName: no free name for " + baseName + L" in folder " + folder + L" after " +
                      std::to_wstring(MaxUniqueNameTries) + L" tries.");
}

/// Makes an entry at the first name `make` finds free: `make` answers 0, or -1 with
/// errno set; EEXIST moves on to the next name.
std::wstring MakeAtFirstFreeName(const std::wstring& folder, const std::wstring& baseName,
                                 const std::wstring& extension, const std::function<int(const char*)>& make)
{
    const std::wstring parent = AddTrailingBackslash(folder);
    for (int n = 0; n < MaxUniqueNameTries; ++n)
    {
        const std::wstring path = parent + NumberedName(baseName, extension, n);
        if (make(ToUtf8String(path).c_str()) == 0)
            return path;
        if (errno != EEXIST)
            return std::wstring();
    }
    LogNoFreeName(folder, baseName);
    errno = EEXIST;
    return std::wstring();
}
} // namespace

std::wstring GetUniqueName(const std::wstring& folder, const std::wstring& baseName,
                           const std::wstring& extension)
{
    const PocoWrapper::Path parent = PocoWrapper::Path::forDirectory(folder);
    Platform::IFileSystem& fileSystem = *Platform::GetFileSystem();
    // Bounded: a path whose existence cannot be tested counts as taken, so a folder
    // that cannot be examined would otherwise keep the search going for ever.
    for (int n = 0; n < MaxUniqueNameTries; ++n)
    {
        const PocoWrapper::Path candidate(parent, NumberedName(baseName, extension, n));
        struct stat status = {};
        if (fileSystem.Status(AT_FDCWD, ToUtf8String(candidate.toString()).c_str(), status,
                              AT_SYMLINK_NOFOLLOW) != 0 &&
            (errno == ENOENT || errno == ENOTDIR))
            return candidate.toString();
    }
    LogNoFreeName(folder, baseName);
    return std::wstring();
}

std::wstring MakeUniqueFolder(const std::wstring& folder, const std::wstring& baseName,
                              const std::wstring& extension, mode_t mode)
{
    return MakeAtFirstFreeName(folder, baseName, extension, [mode](const char* path) {
        Platform::IFileSystem& fileSystem = *Platform::GetFileSystem();
        if (fileSystem.MakeFolder(AT_FDCWD, path, mode) != 0)
            return -1;
        // The mode is the caller's, never narrowed by the umask. The folder is the one just
        // made: where others may add entries, only a sticky folder is used, whose entries
        // no one else may rename or remove.
        struct stat status = {};
        if (fileSystem.Status(AT_FDCWD, path, status, AT_SYMLINK_NOFOLLOW) == 0 &&
            (status.st_mode & 07777) == mode)
            return 0;
        if (fileSystem.ChangeModeAt(AT_FDCWD, path, mode) == 0)
            return 0;
        const int error = errno;
        fileSystem.Remove(AT_FDCWD, path, AT_REMOVEDIR);
        // Not a name taken: the search ends.
        errno = error == EEXIST ? EIO : error;
        return -1;
    });
}

std::wstring MakeUniqueLink(const std::wstring& folder, const std::wstring& baseName,
                            const std::wstring& extension, const std::wstring& target)
{
    const std::string text = ToUtf8String(target);
    return MakeAtFirstFreeName(folder, baseName, extension, [&text](const char* path) {
        return Platform::GetFileSystem()->Link(text.c_str(), AT_FDCWD, path);
    });
}

std::wstring GetUniqueSiblingName(const std::wstring& path)
{
    struct stat status = {};
    const std::string text = ToUtf8String(FolderPaths::WithoutTrailingSeparator(path));
    if (Platform::GetFileSystem()->Status(AT_FDCWD, text.c_str(), status, AT_SYMLINK_NOFOLLOW) != 0 &&
        (errno == ENOENT || errno == ENOTDIR))
        return path;
    if (HasTrailingBackslash(path))
    {
        const std::wstring unique =
            GetUniqueName(FolderPaths::ParentOfFolder(path), FolderPaths::OwnFolderName(path), L"");
        return unique.empty() ? unique : AddTrailingBackslash(unique);
    }
    const PocoWrapper::Path file(path);
    return GetUniqueName(file.parent().toString(), file.getBaseName(), file.getExtension());
}
