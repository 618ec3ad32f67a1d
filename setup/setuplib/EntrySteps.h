// Single steps on files and folders through the file seam: a copy into a folder, a
// rename, a swap of two entries, and the flushes that make a tree or a folder's entries
// last.
#pragma once

#include <string>

/// What a copy made by CopyIntoFolder keeps of its source's permission bits.
enum class CopiedPermissions
{
    /// All of them.
    AsSource,
    /// All but the group's and others' write bits: for copies of programs that the
    /// engine will run, which nobody but their owner may change.
    NotWritableByOthers,
};

/// Copies the file, soft link (as a link) or folder (with its content) `entry` into the
/// existing folder under its own name, through the file seam: a file or soft link
/// replaces one of that name, a folder merges into one of that name, so a copy that
/// failed halfway can be made again. Raises a Poco file exception naming the path on
/// the first failure; what was copied so far stays.
void CopyIntoFolder(const std::wstring& entry, const std::wstring& folder, CopiedPermissions permissions);

/// Renames a file or folder through the file seam, as rename(2) does. Raises a Poco
/// file exception naming `from` when it fails.
void RenameEntry(const std::wstring& from, const std::wstring& to);

/// Swaps two existing files or folders through the file seam in one step (renameat2
/// with RENAME_EXCHANGE): a crash leaves either both where they were or both swapped.
/// False, nothing changed, where the file system cannot swap entries; raises a Poco file
/// exception naming `first` on any other failure.
bool ExchangeEntries(const std::wstring& first, const std::wstring& second);

/// Writes the file, or the folder with everything in it, to disk: each file and folder by
/// a flush of its own (a folder after what it holds, soft links named by their folder's),
/// made together; never the whole file system. Raises a Poco
/// file exception naming the first entry that could not be opened or flushed.
void FlushFolderTree(const std::wstring& path);

/// Writes the folder's entry list to disk, so that a rename or creation in it survives
/// a system crash. Raises a Poco file exception when it fails.
void FlushFolderEntries(const std::wstring& folder);
