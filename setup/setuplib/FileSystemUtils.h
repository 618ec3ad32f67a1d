// File-system operations on whole folders and on the process: current folder, free
// space, drive type, removal with a log line, free names, moving a folder out of the
// way, pruning empty folders, a scratch-folder guard, and the copies, renames and
// flushes of entries through the file seam. Replacing a folder atomically, alone or in a
// batch, is in AtomicFolderReplace.h.
#pragma once

#include "PocoWrapper/Path.h"

#include <cstdint>
#include <string>

/// The process's current folder; empty after logging an error when it cannot be read.
std::wstring GetCurrentDir();

/// Changes the current folder; false after logging an error.
bool SetCurrentDir(const std::wstring& folder);

/// True when the bytes available to the caller on the volume of the path's folder
/// (the path without its file name, made absolute) are at least `required`; false
/// when the volume cannot be examined (for example, the folder does not exist).
bool HasEnoughDiskSpace(const std::wstring& path, std::int64_t required);

/// True when the path lies on a local fixed disk (not a network file system, not a
/// removable device).
bool IsOnFixedDrive(const std::wstring& path);

/// Removes the folder with everything in it, logging "Removing folder: ". A soft link
/// is removed itself, never what it points to. True when nothing is left there (also
/// when there was nothing); false after logging a failure.
bool RemoveFolder(const PocoWrapper::Path& folder);

/// RemoveFolder for a tree the engine made itself (a replaced engine copy, invocation
/// data), tried again at once after each failure, `attempts` times at most (a disk that
/// failed for a moment); true once nothing is left there. A folder in it that its owner
/// may not read or write (a copy made unreadable) is made owner-usable to be emptied.
bool RemoveFolderWithAttempts(const PocoWrapper::Path& folder, int attempts = 3);

/// Removes one file, logging "Removing file: "; as RemoveFolder otherwise.
bool RemoveFile(const PocoWrapper::Path& file);

/// How many names GetUniqueName tries before it gives up.
inline constexpr int MaxUniqueNameTries = 10000;

/// The full path of the first of base, base.1, base.2, ... (each followed by "." and
/// the extension when it is not empty) that does not exist in the folder. Nothing is
/// created. A path whose existence cannot be tested counts as taken; after
/// MaxUniqueNameTries taken names the search gives up, logs an error and answers
/// an empty text.
std::wstring GetUniqueName(const std::wstring& folder, const std::wstring& baseName,
                           const std::wstring& extension);

/// GetUniqueName in the system's temporary folder.
std::wstring GetUniqueTempName(const std::wstring& baseName, const std::wstring& extension);

/// The path itself when nothing exists there; else the first free numbered name
/// beside it: for a folder path (ending in a separator) from the folder's name, with
/// a separator appended; for a file from its base name, before its extension. Empty
/// when GetUniqueName gives up.
std::wstring GetUniqueSiblingName(const std::wstring& path);

/// Deletes a folder by first renaming it into the scratch folder under a free name,
/// then removing it there. True once the folder has left its place, also when the
/// removal in the scratch folder failed (it then stays there under its new name).
bool MoveFolderInto(const std::wstring& folder, const std::wstring& scratch);

/// Removes every folder of the tree that is or becomes empty, deepest first, the
/// folder itself included. Files are never removed, and soft links are never
/// followed. A read-only folder the engine owns is made owner-writable while it is
/// emptied and gets its mode back if it stays. Nothing happens when the folder does
/// not exist.
void RemoveFolderTree(const std::wstring& folder);

/// Removes a scratch folder, with everything in it (read-only parts the engine owns
/// included), when it goes out of scope. Failures are logged; the destructor never
/// raises.
class TempFolderGuard
{
  public:
    explicit TempFolderGuard(const std::wstring& folder);
    ~TempFolderGuard();
    TempFolderGuard(const TempFolderGuard&) = delete;
    TempFolderGuard& operator=(const TempFolderGuard&) = delete;

  private:
    std::wstring m_folder;
};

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
