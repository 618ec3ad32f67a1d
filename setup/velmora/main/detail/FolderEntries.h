// What the driver's moves and removals of folders ask of a path: what is there, the soft
// link itself never followed, and the system's reason for a failed call as text. Private
// to the driver's layer.
#pragma once

#include <string>

namespace FolderEntries
{
/// The last name of a folder path ("tmp" of "/r/InstallData/tmp/").
std::wstring LastComponent(const std::wstring& folder);

/// What is at a path, the path's last name not followed.
enum class EntryKind
{
    Missing,
    Folder,
    /// A file, a soft link (whatever it points to), or anything else that is no folder.
    NotAFolder,
};

/// What is at the path. Raises the Poco file exception of the error, naming the path, where
/// the disk failed to say (Platform::IsDiskFailure): such an entry is neither missing nor
/// known to be no folder.
EntryKind KindOf(const std::wstring& path);

/// True when the folder (ending with a separator) holds nothing but folders that hold
/// nothing but folders. Soft links are never followed: one anywhere answers false, as a
/// folder that cannot be listed does.
bool HoldsOnlyEmptyFolders(const std::wstring& folder);

/// True when the path is a folder, not a soft link, that the running user (the
/// process's effective user) owns. In a folder other users share (the temporary folder)
/// nothing else is the engine's to change.
bool IsOwnFolder(const std::wstring& path);

/// Removes one entry that is no folder (a soft link itself); as unlink(2), errno set.
bool RemoveEntry(const std::wstring& path);

/// The display text of the Poco file exception that stands for a failed call on a path.
std::wstring FileErrorText(const std::wstring& path, int error);
} // namespace FolderEntries
