// The install-data folder of an install root as the engine's own: made by a run with the
// engine's modes and a mark written into it first, recognised by that mark, and removed
// with the mark last, so that a folder of a user's that merely holds names the engine
// uses is never taken for the engine's.
#pragma once

#include <string>

/// True when the root's install-data folder holds the mark the engine writes first into
/// an install-data folder it makes (InstallDataMarkName: a regular file, not a soft
/// link). Never throws; a folder that cannot be read holds no mark.
bool HoldsInstallDataMark(const std::wstring& installRoot);

/// Makes what a run that is about to write below the install root needs first, each
/// the engine's own whatever the umask: the root's missing folders (0755, from the top
/// down), the install-data folder (0755) and, when it lacks one, the mark (0644), each
/// flushed into the folder that holds it, so that a crash leaves either no install-data
/// folder, an empty one (which the next run removes as the remains of a removal), or a
/// marked one. An install-data folder an earlier engine made (it holds the manifest)
/// gets its mark here too. False after an Error line naming the folder and why, when
/// one could not be made (the root's checks have run: a disk that fails or is full).
bool MakeInstallDataFolder(const std::wstring& installRoot);

/// Removes the root's install-data folder with all it holds and the launcher copy
/// "setup" beside it, the mark last: every entry of the install-data folder but the
/// mark, then "setup", then the mark and the folder. A run cut off on the way leaves a
/// marked install-data folder, which the next run recognises as the engine's, or an
/// empty one. Soft links are removed themselves, never followed; an install-data folder
/// that is no folder is left alone. Failures are logged
/// (Warn) and the next step is tried; true when neither the folder nor the launcher is
/// left.
bool RemoveInstallDataAndLauncher(const std::wstring& installRoot);
