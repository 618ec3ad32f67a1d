// The engine's removal: its temporary folders that earlier runs left, the installiverse's
// registry key, the deletion of a folder scheduled for the next start, and the clearing of
// the install-data folder of an install root that no product uses any more.
#pragma once

#include <functional>
#include <string>

/// Free functions of the driver, used on its main thread. Folder texts end with the
/// native separator.
namespace SetupPathUtil
{
/// The engine temp folder: the user's temporary folder (TMPDIR) + "velmora.temp",
/// without a trailing separator. Its numbered siblings ".1" to ".5" are engine temp
/// folders too.
std::wstring GetEngineTempFolder();

/// Removes those of the engine temp folder and its siblings ".1" to ".5" that earlier
/// runs left for removal, with everything in them: a folder a RunOnce value of
/// ScheduleEngineDeletion's names, or one holding the marker the removal puts into the
/// engine copy (DeleteEngineTempFolders). Any other folder of those names is a user's and
/// stays (an Info line); so does, whatever it holds, an entry of another user's or a soft
/// link (an Info line): the temporary folder is shared. Removes none, after an Info line,
/// when the running engine's folder is one of the six or lies inside one (compared
/// ignoring case). A soft link inside a removed folder is removed itself; what it points
/// to is never touched. Then deletes the RunOnce values that named a folder of the
/// engine's no longer there (an Info line each), as the system deletes a RunOnce value it
/// ran. Failures are ignored: the next run tries again.
void DeleteStaleEngineTempFolders(const std::wstring& engineFolder);

/// Deletes the installiverse's registry key (the installer key + "\" + the id) with
/// all its values and sub-keys, under HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE; each
/// failure logs a Warn line and the other root is tried all the same (a key that is not
/// there under a root is no failure). An id that names
/// no key of its own (empty, holding "\") deletes nothing and logs a Warn line. Not
/// the value deleter ::DeleteRegistryKey, which removes only LastTransactionPath. A
/// deletion the store could not write is tried StoreWriteAttempts times. True when no key
/// is left under either root.
bool DeleteRegistryKey(const std::wstring& installiverseId);

/// Stores the command under HKEY_LOCAL_MACHINE's RunOnce key as "DeleteQYXVelmora",
/// or, while a value of that name holds a non-empty text, the first free name of
/// "DeleteQYXVelmora1", "DeleteQYXVelmora2", ... The command is stored, never run.
/// False after two Error lines when it cannot be written.
bool ScheduleEngineDeletion(const std::wstring& command);

/// Clears the install-data folder of an install root that no product uses any more,
/// while the engine may be running from its engine copy there: closes the root's
/// manifests, deletes the files (all but the install-data folder's mark, which goes last,
/// with the folder) and moves the other folders into the scratch folder
/// "InstallData/tmp/", removes that, marks the engine copy "InstallData/velmora/" for the
/// start-up's removal and moves it and whatever could not be deleted to the first engine
/// temp folder's name that the move itself finds free (a rename that never replaces an
/// entry: a name anything holds is skipped, never followed nor tried again; across file
/// systems a whole copy staged in the run's own temporary folder is moved), schedules that
/// folder's deletion (ScheduleEngineDeletion); when all six names are taken (another
/// user's entries, soft links, earlier removals' folders) it deletes the engine copy where
/// it stands instead (an Info line) and schedules nothing. Then deletes the bootstrapper
/// copy "setup" in the root, the mark, and removes the install-data folder as far as it is
/// empty. Every failure is logged and the next step tried; when the engine copy cannot be
/// moved or deleted, nothing is scheduled and "setup" stays. "setup" also stays (Warn line)
/// while the install-data folder holds more than its mark and empty folders, and that
/// folder (with its mark) stays while "setup" does: the two mark a removal the next run
/// finishes. No soft link is followed: removals stay inside the root and the temporary
/// folder. An empty root, or an install-data folder that is a soft link, removes nothing
/// (Error line). engineCopyLeft, when given, is called once the engine copy has left the
/// root and before "setup" is deleted. True when the engine copy left the root and was
/// deleted or its deletion scheduled.
bool DeleteEngineTempFolders(const std::wstring& installRoot,
                             const std::function<void()>& engineCopyLeft = {});
} // namespace SetupPathUtil
