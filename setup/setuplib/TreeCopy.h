// Copying a folder tree fast and making it durable, and removing one whole, for the
// atomic folder replacement. Private to the foundation layer.
#pragma once

#include <string>

/// Copies the folder `source` (which must be a folder) to `target`, which must not
/// exist: folders with their permission bits plus the owner's read, write and search
/// bits (so the copy can always be moved and removed, also when copied from read-only
/// media), regular files with their permission bits exactly, and soft links as soft
/// links (never followed, so a link cannot pull outside files in or loop). Any other
/// kind of entry (a pipe, a socket, a device) is refused. Raises a Poco file exception
/// naming the path on the first failure; what was copied so far stays for the caller
/// to remove.
void CopyFolderTree(const std::string& source, const std::string& target);

/// Removes `path` with everything in it, making each folder owner-writable before it
/// is emptied, so a read-only tree the engine owns goes as well. A soft link is removed
/// itself, never followed. Raises a Poco file exception naming the entry on the first
/// failure (also when `path` does not exist); what was removed so far stays removed.
void RemoveTree(const std::string& path);

/// Writes everything cached for the file system that holds `path` to disk and waits
/// for it (one flush for a whole copied tree instead of one per file). Raises a Poco
/// file exception when it fails.
void FlushFileSystem(const std::string& path);

/// Writes the folder entry list of `folder` to disk, so that a rename or creation in
/// it survives a system crash. Raises a Poco file exception when it fails.
void FlushFolder(const std::string& folder);
