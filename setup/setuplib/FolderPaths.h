// Folder paths taken apart as text: a path without the separators it ends with, a
// folder's own name, and the folder that holds a folder or an entry. Nothing here looks
// at the disk.
#pragma once

#include <string>

namespace FolderPaths
{
/// The path without the separators it ends with (the root "/" stays).
std::wstring WithoutTrailingSeparator(std::wstring path);

/// The last folder name of a folder path ("tmp" of "/r/InstallData/tmp/"). Raises a Poco
/// path syntax exception for the root or an empty text, which have no name of their own.
std::wstring OwnFolderName(const std::wstring& folder);

/// The folder that holds a folder path, as a folder path ending in a separator
/// ("/r/InstallData/" of "/r/InstallData/tmp/" and of "/r/InstallData/tmp").
std::wstring ParentOfFolder(const std::wstring& folder);

/// The folder that holds the entry `path` names, without a separator at its end: "."
/// for a bare name, "/" for "/" and for an entry of the root; separators at the path's
/// end, and those between the folder and the last name, do not count.
std::string ParentFolder(const std::string& path);
std::wstring ParentFolder(const std::wstring& path);
} // namespace FolderPaths
