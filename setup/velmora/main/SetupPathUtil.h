// Where the engine finds and leaves things: "setup.ini", the install root of the
// transaction in progress, the state of an install root, the move of the logs, the
// product DU folder (from the media, the DU cache or a given revision), the engine's
// folders in the user's temporary folder, and the removal of the engine from an install
// root that the last product has left.
#pragma once

#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <functional>
#include <string>

class IInstallModelManager;
class IInstallState;
class IManifestDB;
class InstallData;

/// Free functions of the driver, used on its main thread. Folder texts end with the
/// native separator; file names are appended to them directly.
namespace SetupPathUtil
{
/// folder + "setup.ini".
std::wstring GetSetupIniPath(const std::wstring& folder);

/// The install root of the transaction in progress that the installiverse's key under
/// HKEY_CURRENT_USER remembers (LastTransactionPath); "" after an Info line with the
/// reader's error text when there is none. An id that names no key of its own (empty,
/// holding "") reads nothing.
std::wstring GetLastTransactionPath(const std::wstring& installiverseId);

/// Remembers the install root of the transaction in progress. False after an Error line
/// with the writer's error text; an id that names no key of its own writes nothing.
/// (The value is deleted by ::DeleteRegistryKey.)
bool SetLastTransactionPath(const std::wstring& installiverseId, const std::wstring& installRoot);

/// True when path begins with root (exactly, letter case included), root +
/// "InstallData/InstallManifest.sqlite" is a file and root + "InstallData/InstallCache"
/// a folder.
bool IsInsideExistingInstallRoot(const std::wstring& root, const std::wstring& path);

/// The manifest at path, opened without creating anything and without an id check;
/// empty after an Error line when the path is no file or cannot be opened.
boost::shared_ptr<IManifestDB> OpenManifest(const std::wstring& path);

/// Moves the engine's own files of the logs folder of InstallData ("velmora.log", the
/// invocation data folders "InvocationData..." and the manifest copy
/// "InstallManifest.sqlite") into destination + the logs folder's own name, and logs
/// to the moved "velmora.log" from then on (appended; debug as
/// InstallLog::AddFileLogTarget takes it). Nothing else of the logs folder is moved:
/// it may be a folder of the user's. The old logs folder is removed when it is left
/// empty. Across file systems a file or folder is copied and then removed. True when
/// the logs are in the destination, also when they were there already (then the log is
/// not touched). On a failure, everything moved so far goes back, the old log file is
/// logged to again and the result is false. Every durable step goes through the file
/// seam.
bool MoveLogToInstallDir(const boost::shared_ptr<InstallData>& installData, const std::wstring& destination,
                         bool debug);

/// The revision of the product DU that the manifest marks installed; "" when none. More
/// than one installed revision fails an assertion. May throw ManifestAccessException.
std::wstring GetInstalledProductDURevision(const ResolvedID& productDUId,
                                           const boost::shared_ptr<IManifestDB>& manifest);

/// The product DU folder in the DU cache of the install root that the engine folder
/// (engineFolder = the root's "InstallData/velmora/") belongs to, as its manifests
/// record it: the revision installed in the current manifest, or, when resuming a
/// transaction, the one in the working manifest when it is not older. "" when there is
/// no current manifest, no installed revision, or no working manifest to resume with.
/// Fails an assertion for an empty engine folder, more than one uncommitted
/// transaction, or a transaction whose product revision differs from the one chosen.
/// May throw ManifestAccessException.
std::wstring GetProductDUDirFromManifest(const std::wstring& engineFolder, const ResolvedID& productDUId,
                                         bool resume);

/// A path for a folder in the user's temporary folder that does not exist: the first
/// free one of "QYX_setup.tmp", "QYX_setup.1.tmp", ..., with a trailing separator. Not
/// created, so two calls in a row give the same path. "" when no name is free.
std::wstring GetInstallRootTmpDir();

/// root + "InstallData/InstallCache/" + the id + "/" + revision + "/" when that is a
/// folder; "" after an Error line otherwise, also for an id or revision that would
/// name a folder outside the DU cache. Fails an assertion for an empty root.
std::wstring GetCachedProductDUDir(const std::wstring& installRoot, const ResolvedID& productDUId,
                                   const std::wstring& revision);

/// The product DU folder of the run. With a revision: that revision's folder in the DU
/// cache of installRoot (GetCachedProductDUDir), reading neither the media nor the
/// manifests. Otherwise the media's folder mediaBase + "dunit/" + the id + "/" (not
/// when resuming) when it holds a product model, replaced by the folder the manifests
/// beside the engine folder record (GetProductDUDirFromManifest) when there is no media
/// folder or the cached revision is newer. "" when nothing is found. Fails an assertion
/// for an empty media base or engine folder. The product reader's exceptions and
/// ManifestAccessException reach the caller.
std::wstring DetectProductDUDir(const std::wstring& installMediaBaseFolder, const std::wstring& engineFolder,
                                const std::wstring& installRoot, const ResolvedID& productDUId,
                                const boost::shared_ptr<IInstallModelManager>& modelManager,
                                const std::wstring& revision, bool resume);

/// True when the state has neither enabled nor disabled install entries (the disabled
/// ones are asked for only when there are no enabled ones).
bool IsInstallStateEmpty(const boost::shared_ptr<IInstallState>& state);

/// The engine temp folder: the user's temporary folder (TMPDIR) + "velmora.temp",
/// without a trailing separator. Its numbered siblings ".1" to ".5" are engine temp
/// folders too.
std::wstring GetEngineTempFolder();

/// Removes the engine temp folder and its siblings ".1" to ".5" with everything in
/// them, as earlier runs left them for removal. Does nothing, after an Info line, when
/// the running engine's folder is one of the six or lies inside one (compared ignoring
/// case). A soft link among them, or inside one, is removed itself; what it points to
/// is never touched. Failures are ignored: the next run tries again.
void DeleteStaleEngineTempFolders(const std::wstring& engineFolder);

/// Deletes the installiverse's registry key (the installer key + "\" + the id) with
/// all its values and sub-keys, under HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE; each
/// failure logs a Warn line and the other root is tried all the same. An id that names
/// no key of its own (empty, holding "\") deletes nothing and logs a Warn line. Not
/// the value deleter ::DeleteRegistryKey, which removes only LastTransactionPath.
void DeleteRegistryKey(const std::wstring& installiverseId);

/// Stores the command under HKEY_LOCAL_MACHINE's RunOnce key as "DeleteQYXVelmora",
/// or, while a value of that name holds a non-empty text, the first free name of
/// "DeleteQYXVelmora1", "DeleteQYXVelmora2", ... The command is stored, never run.
/// False after two Error lines when it cannot be written.
bool ScheduleEngineDeletion(const std::wstring& command);

/// Clears the install-data folder of an install root that no product uses any more,
/// while the engine may be running from its engine copy there: closes the root's
/// manifests, deletes the files and moves the other folders into the scratch folder
/// "InstallData/tmp/", removes that, moves the engine copy "InstallData/velmora/" and
/// whatever could not be deleted into a free engine temp folder (copying it across
/// file systems when it cannot be renamed there), schedules that folder's deletion
/// (ScheduleEngineDeletion), deletes the bootstrapper copy "setup" in the root and
/// removes the install-data folder as far as it is empty. Every failure is logged and
/// the next step tried; when the engine copy cannot be moved, nothing is scheduled
/// and "setup" stays. No soft link is followed: removals stay inside the root and the
/// temporary folder. An empty root, or an install-data folder that is a soft link,
/// removes nothing (Error line). engineCopyLeft, when given, is called once the engine
/// copy has left the root and before "setup" is deleted.
void DeleteEngineTempFolders(const std::wstring& installRoot,
                             const std::function<void()>& engineCopyLeft = {});
} // namespace SetupPathUtil
