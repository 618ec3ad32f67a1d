// Removing files and folders with a log line: a whole folder (tried again for a tree the
// engine made), one file, a folder moved out of the way before it is removed, the empty
// folders of a tree, and a scratch folder that goes with its guard.
#pragma once

#include "PocoWrapper/Path.h"

#include <string>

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
