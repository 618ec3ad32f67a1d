// Free names for new files and folders: the first numbered name that nothing holds yet,
// in a folder, in the system's temporary folder, or beside a path.
#pragma once

#include <string>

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
