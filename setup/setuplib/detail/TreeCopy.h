// The steps of the atomic folder operations: copying a tree fast, making it durable,
// renaming and removing whole trees. Every step goes through the platform's file
// system (platform/IFileSystem.h), so a test can fail any one of them. Private to the
// foundation layer.
#pragma once

#include <string>
#include <sys/types.h>

/// Copies the folder `source` (which must be a folder) to `target`, which must not
/// exist: folders with their permission bits plus the owner's read, write and search
/// bits (so the copy can always be moved and removed, also when copied from read-only
/// media), regular files with their permission bits exactly, and soft links as soft
/// links (never followed, so a link cannot pull outside files in or loop). Any other
/// kind of entry (a pipe, a socket, a device) is refused. Raises a Poco file exception
/// naming the path on the first failure; what was copied so far stays for the caller
/// to remove.
void CopyFolderTree(const std::string& source, const std::string& target);

/// Copies the entries of the folder `source` into the existing folder `target`, kind
/// by kind as CopyFolderTree does: a file or soft link replaces the file or soft link
/// of that name, a folder merges into the folder of that name (keeping its mode),
/// entries of `target` that `source` lacks stay. The folders of `target` must be
/// writable by their owner, as CopyFolderTree leaves them. A file or soft link where
/// `target` has a folder, or a folder where it has a file or soft link, is refused:
/// a Poco file exception naming the path in `target`, raised on the first failure
/// like every other; what was copied so far stays.
void OverlayFolderTree(const std::string& source, const std::string& target);

/// Copies the file, soft link or folder `source` into the existing folder
/// `targetFolder` under its own name, as OverlayFolderTree copies one entry: a file or
/// soft link replaces the file or soft link of that name, a folder merges into the
/// folder of that name; so a copy that failed halfway can simply be made again. New
/// files and folders get the source's mode without `clearedBits` (a folder keeps the
/// owner's bits whatever they say). Raises a Poco file exception naming the path on
/// the first failure.
void CopyEntryInto(const std::string& source, const std::string& targetFolder, mode_t clearedBits);

/// What RemoveTree does with a folder its owner may not write.
enum class ReadOnlyFolders
{
    /// Make it owner-usable before emptying it: for trees the engine made itself
    /// (scratch copies), which must go whatever their modes.
    MakeWritable,
    /// Leave its mode alone; removing its entries then fails.
    LeaveAsTheyAre,
};

/// Removes `path` with everything in it. A soft link is removed itself, never
/// followed. Raises a Poco file exception naming the entry on the first failure (also
/// when `path` does not exist); what was removed so far stays removed.
void RemoveTree(const std::string& path, ReadOnlyFolders readOnly);

/// Writes everything cached for the file system that holds `path` to disk and waits
/// for it (one flush for a whole copied tree instead of one per file). Raises a Poco
/// file exception when it fails.
void FlushFileSystem(const std::string& path);

/// Writes the folder entry list of `folder` to disk, so that a rename or creation in
/// it survives a system crash. Raises a Poco file exception when it fails.
void FlushFolder(const std::string& folder);

/// Renames `from` to `to` (rename(2): a folder replaces only an empty folder, a file
/// replaces a file). Raises a Poco file exception naming `from` when it fails.
void RenamePath(const std::string& from, const std::string& to);
