/*
 * Answers what lies at a path without following a soft link in its last component, and removes
 * single entries. KindOf is the base: HoldsOnlyEmptyFolders walks a tree with it, and a disk
 * failure there leaves as an exception instead of an answer.
 */
#include "velmora/main/detail/FolderEntries.h"

#include "PocoWrapper/File.h"
#include "platform/FileError.h"
#include "platform/IFileSystem.h"
#include "setuplib/FolderPaths.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"

#include <Poco/Exception.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace FolderEntries
{
std::wstring LastComponent(const std::wstring& folder)
{
    const std::wstring path = FolderPaths::WithoutTrailingSeparator(folder);
    const std::wstring::size_type separator = path.rfind(NativeSeparator);
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

EntryKind KindOf(const std::wstring& path)
{
    struct stat status = {};
    // With a trailing separator the system would follow a soft link despite AT_SYMLINK_NOFOLLOW.
    const std::string utf8 = ToUtf8String(FolderPaths::WithoutTrailingSeparator(path));
    if (Platform::GetFileSystem()->Status(AT_FDCWD, utf8.c_str(), status, AT_SYMLINK_NOFOLLOW) != 0)
    {
        const int error = errno;
        if (Platform::IsDiskFailure(error))
            Platform::ThrowFileError(utf8, error);
        // Only ENOENT proves absence; after EACCES, say, something may be there, so it must not
        // count as Missing.
        return error == ENOENT ? EntryKind::Missing : EntryKind::NotAFolder;
    }
    return S_ISDIR(status.st_mode) ? EntryKind::Folder : EntryKind::NotAFolder;
}

bool IsOwnFolder(const std::wstring& path)
{
    struct stat status = {};
    const std::string utf8 = ToUtf8String(FolderPaths::WithoutTrailingSeparator(path));
    // A failed status call, even from a disk failure, gives false here.
    return Platform::GetFileSystem()->Status(AT_FDCWD, utf8.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

bool HoldsOnlyEmptyFolders(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    if (!PocoWrapper::File(folder).list(names))
        return false;
    for (const std::wstring& name : names)
    {
        // Plain joining: the folder must end in a separator, which the recursive call appends.
        const std::wstring entry = folder + name;
        const EntryKind kind = KindOf(entry);
        // An entry gone since the listing is Missing and does no harm.
        if (kind == EntryKind::NotAFolder ||
            (kind == EntryKind::Folder && !HoldsOnlyEmptyFolders(entry + NativeSeparatorText)))
            return false;
    }
    return true;
}

bool RemoveEntry(const std::wstring& path)
{
    const std::string utf8 = ToUtf8String(FolderPaths::WithoutTrailingSeparator(path));
    // Without AT_REMOVEDIR in the flags a folder is refused, and a soft link itself goes, not its
    // target.
    return Platform::GetFileSystem()->Remove(AT_FDCWD, utf8.c_str(), 0) == 0;
}

std::wstring FileErrorText(const std::wstring& path, int error)
{
    try
    {
        Platform::ThrowFileError(ToUtf8String(path), error);
    }
    catch (const Poco::Exception& exception)
    {
        return ToWideString(exception.displayText());
    }
}
} // namespace FolderEntries
