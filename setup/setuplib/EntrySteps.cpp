/*
 * Thin steps that turn wide paths into UTF-8 and hand them to the tree helpers or straight to the
 * file seam. Nothing is kept between calls.
 */
#include "setuplib/EntrySteps.h"

#include "platform/FileError.h"
#include "platform/IFileSystem.h"
#include "setuplib/FolderPaths.h"
#include "setuplib/StringConversion.h"
#include "setuplib/detail/TreeCopy.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

void CopyIntoFolder(const std::wstring& entry, const std::wstring& folder, CopiedPermissions permissions)
{
    // The mask names the bits to drop, not those to keep: with 022, a source of 0775 is to arrive
    // as 0755.
    const mode_t clearedBits =
        permissions == CopiedPermissions::NotWritableByOthers ? (S_IWGRP | S_IWOTH) : 0;
    CopyEntryInto(ToUtf8String(entry), ToUtf8String(folder), clearedBits);
}

void RenameEntry(const std::wstring& from, const std::wstring& to)
{
    // With a separator left at its end, a plain file's name would be refused by the system as no
    // folder.
    RenamePath(ToUtf8String(FolderPaths::WithoutTrailingSeparator(from)),
               ToUtf8String(FolderPaths::WithoutTrailingSeparator(to)));
}

bool ExchangeEntries(const std::wstring& first, const std::wstring& second)
{
    const std::string from = ToUtf8String(FolderPaths::WithoutTrailingSeparator(first));
    const std::string to = ToUtf8String(FolderPaths::WithoutTrailingSeparator(second));
    if (Platform::GetFileSystem()->Exchange(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) == 0)
        return true;
    // Saved at once, since later calls may overwrite errno.
    const int error = errno;
    // These errors mean the swap is not supported here, so they are answered with false instead of
    // raised.
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP)
        return false;
    Platform::ThrowFileError(from, error);
    return false;
}

void FlushFolderTree(const std::wstring& path)
{
    FlushTree(ToUtf8String(FolderPaths::WithoutTrailingSeparator(path)));
}

void FlushFolderEntries(const std::wstring& folder)
{
    FlushFolder(ToUtf8String(folder));
}
