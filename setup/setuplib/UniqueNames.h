// Free names for new files and folders: the first numbered name that nothing holds yet,
// in a folder or beside a path. A name in a folder that others may write to is made, never
// looked up first (MakeUniqueFolder, MakeUniqueLink); the look-ups serve the folders no one
// but the engine writes to (the install root's scratch folder, the run's own folder).
#pragma once

#include <string>
#include <sys/types.h>

/// How many names GetUniqueName, MakeUniqueFolder and MakeUniqueLink try before they give
/// up.
inline constexpr int MaxUniqueNameTries = 10000;

/// The full path of the first of base, base.1, base.2, ... (each followed by "." and
/// the extension when it is not empty) at which the folder holds no entry: a soft link
/// counts as an entry, dangling or not, and is never followed. Nothing is created, so
/// the name is free only while no one else writes to the folder. A path whose existence
/// cannot be tested counts as taken; after MaxUniqueNameTries taken names the search
/// gives up, logs an error and answers an empty text.
std::wstring GetUniqueName(const std::wstring& folder, const std::wstring& baseName,
                           const std::wstring& extension);

/// Makes a folder (mkdir; it gets exactly `mode`, whatever the umask) at the first name of
/// the folder that the making itself finds free, among the names GetUniqueName tries:
/// one mkdir per name and no look before it, so a name that anything holds (a folder, a
/// file, a soft link, dangling or not, anyone's) is taken, never followed nor retried, and
/// the next name is tried. Answers the path made, or "" with errno set when a mkdir fails
/// for another reason (the search ends there) or every name is taken (EEXIST, after an
/// Error line). Through the file seam.
std::wstring MakeUniqueFolder(const std::wstring& folder, const std::wstring& baseName,
                              const std::wstring& extension, mode_t mode);

/// As MakeUniqueFolder, for a soft link holding `target` (symlink).
std::wstring MakeUniqueLink(const std::wstring& folder, const std::wstring& baseName,
                            const std::wstring& extension, const std::wstring& target);

/// The path itself when nothing exists there; else the first free numbered name
/// beside it: for a folder path (ending in a separator) from the folder's name, with
/// a separator appended; for a file from its base name, before its extension. Empty
/// when GetUniqueName gives up. A look-up, as GetUniqueName.
std::wstring GetUniqueSiblingName(const std::wstring& path);
