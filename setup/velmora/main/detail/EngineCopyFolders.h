// What the check, the update and the repair of an install root's engine copy share: the
// folders an update works in, the launcher a new copy carries, renames that say why they
// failed, and the line that refuses an older engine. Private to the driver's layer.
#pragma once

#include <string>

namespace EngineCopyFolders
{
/// The engine's folder: in the media's base folder, and in "InstallData" as the copy.
inline constexpr const wchar_t* EngineFolderName = L"velmora";

/// The installed engine copy of the root as a path without a trailing separator, as the
/// update's log lines name it and its sibling folders are built from it.
std::wstring InstalledPath(const std::wstring& installRoot);

/// The folders of an update of the root's engine copy, without trailing separators.
struct UpdateFolders
{
    explicit UpdateFolders(const std::wstring& installRoot);

    /// The installed copy, "InstallData/velmora".
    const std::wstring installed;
    /// "velmora_temp": where the new copy is assembled, and, after a swap, the old one.
    const std::wstring temp;
    /// "velmora_old": where the old copy is set aside where two folders cannot be swapped.
    const std::wstring old;
};

/// Whether there is an entry at the path (a soft link followed).
bool Exists(const std::wstring& path);

/// Renames the entry; a failure is logged ("Can't <verb>: <from> to: <to>") and answered
/// false.
bool RenameOrLog(const std::wstring& from, const std::wstring& to, const wchar_t* verb = L"rename");

/// The launcher a new engine copy carries until the update has swapped the copy in.
std::wstring CarriedLauncher(const std::wstring& engineCopy);

/// True when the copy is known to carry a launcher: a regular file of that name that can
/// be looked at. In a copy that cannot be looked into, none is taken for one (the copy is
/// put back whole, its launcher with it).
bool CarriesLauncher(const std::wstring& engineCopy);

/// Renames the launcher the installed copy carries over the root's launcher, in one step,
/// and flushes the root's folder; false after an Error line when the rename failed. A
/// failed flush only logs a Warn line: every program sees the new launcher already.
bool PlaceCarriedLauncher(const std::wstring& installRoot);

/// True when the two folder texts name one folder on disk (soft links and dots resolved).
bool SameFolderOnDisk(const std::wstring& first, const std::wstring& second);

/// The Error line of a run whose engine is older than the root's engine copy, which it
/// would have to put back.
std::wstring OlderEngineLine(const std::wstring& installRoot, int installed, int running);

/// Raises the Poco file exception of the error, naming the path, when the error says the
/// disk failed: an engine copy the disk does not give is neither absent nor broken, and
/// taking it for either would replace it or end the run for the wrong reason.
void RaiseDiskFailure(const std::wstring& path, int error);
} // namespace EngineCopyFolders
