// The engine's versions and the installed engine copy of an install root: where it lies,
// which version it is, and its update from the running engine's media.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

class InstallData;

// An engine folder holds the engine (EngineExecutableName), its version file and, in an
// engine that can run 64-bit DUs, the folder "plat64". Every install root keeps a copy of
// the engine in "InstallData/velmora/"; the install media's base folder holds the launcher
// "setup" and the running engine's folder "velmora".

/// The version file of an engine folder: one decimal integer.
inline constexpr const wchar_t* EngineVersionFileName = L"velmora.version";
/// The folder that only an engine able to run 64-bit DUs holds.
inline constexpr const wchar_t* Engine64BitFolderName = L"plat64";
/// The install media's launcher, copied into the install root with the engine.
inline constexpr const wchar_t* BootstrapperFileName = L"setup";
/// The record of an installed engine copy: one line per file the copy holds, as cksum(1)
/// prints it ("<crc> <size> <name>", the name relative to the copy's folder), and one per
/// folder ("folder <name>"), written when the copy is made (Trust::EngineCopyRecordName).
/// The root's launcher and the engine check the copy against it (Trust::OpenEngineCopy).
inline constexpr const wchar_t* EngineCopyRecordFileName = L"velmora.cksum";

/// The installed engine copy of an install root: root + "InstallData/velmora/".
std::wstring GetInstalledEngineFolder(const std::wstring& installRoot);

/// Why the installed engine copy of the root cannot be run, "" when it can: the check the
/// root's launcher makes (Trust::OpenEngineCopy, through the file seam): the root and every
/// folder above it, "InstallData" and the copy must belong to this user or root and be
/// writable by their owner alone, no entry of the copy a soft link; the copy, its engine
/// or its record is missing; the record is empty or damaged, lists no engine or names a
/// file outside the copy; a file it lists is missing or not of its recorded size and
/// checksum; the engine is no whole program of this system that may be run. Then its
/// version file must be readable. A read the disk fails raises its Poco file exception
/// (Platform::ThrowFileError). A run from the media puts such a copy back.
std::wstring WhyEngineCopyUnusable(const std::wstring& installRoot);

/// True, after an Error line, when the engine copy of the root cannot be run
/// (WhyEngineCopyUnusable) and its version file names a newer version than the running
/// engine's: putting the running engine in its place would leave the root an older engine
/// than the one that served it, and an engine is never replaced by an older one. The line
/// asks for media whose engine is at least the copy's version. A copy that can be run (a
/// newer one takes the run over), the running engine's own copy, and a copy or a running
/// engine whose version cannot be read are no such downgrade. A read the disk fails raises
/// its Poco file exception.
bool RefusesOlderEngineOverNewerCopy(const std::wstring& installRoot, const InstallData& installData);

/// Writes the record of the engine copy being made in `folder` (EngineCopyRecordFileName):
/// every folder and regular file below it (soft links to files followed, the record left
/// out), in the order of their names, each folder before what it holds. False after an
/// Error line when a file cannot be read or the record cannot be written.
bool WriteEngineCopyRecord(const std::wstring& folder);

/// Reads the file as a stream reads an int (leading white space skipped, reading stops
/// at the first character that cannot continue the number). True when the file is a
/// regular file and an int was read; the version is left alone otherwise.
bool ReadVersionNumberFromFile(const std::wstring& versionFile, int& version);

/// True when the engine folder has no folder "plat64".
bool IsEngine32BitOnly(const std::wstring& engineFolder);

/// The installed copy's version (0 when it cannot be read and the copy has no engine
/// executable) and the running engine's, from their version files. False, with both
/// versions as read so far (0 for the rest), when the installed copy's engine exists
/// without a readable version, or when the running version cannot be read (Error line).
bool GetEngineVersions(const boost::shared_ptr<InstallData>& installData, const std::wstring& installRoot,
                       int& installedVersion, int& runningVersion);

/// True when the running engine's version (0 when it cannot be read) is at least the
/// minimum, read as a C integer (0 without digits). Logs both versions; a version that
/// is too old also gives an Error line.
bool CheckMinimumEngineVersion(const boost::shared_ptr<InstallData>& installData,
                               const std::wstring& minimumVersion);

/// Compares the installed engine copy of the root with the running engine: the relaunch
/// flag tells whether the installed copy is newer. Unless checkOnly, an older copy (or
/// none), and one that is there but cannot be run (WhyEngineCopyUnusable, after a Warn
/// line), is replaced by the running engine (CopyEngineFiles). First it finishes an update
/// that was cut short (FinishInterruptedEngineUpdate). False when that or the replacement
/// failed, and when a copy that can run 64-bit DUs would be replaced by a 32-bit-only
/// engine, or a copy that cannot be run by an engine older than it (an Error line each;
/// the media cannot serve this root).
bool UpdateInstalledEngine(const boost::shared_ptr<InstallData>& installData, const std::wstring& installRoot,
                           bool& relaunchRequired, bool checkOnly);

/// Replaces the installed engine copy of the root by the engine folder "velmora" of the
/// media base folder, and the root's launcher "setup" by the media's. The new copy, with
/// the new launcher in it, is assembled in "velmora_temp" beside the copy, its record
/// written (WriteEngineCopyRecord) and flushed to disk; nothing else in the root changes before it is swapped
/// with the installed copy in one step. Then the launcher it carries is renamed over the root's, and the old
/// copy removed: a crash at any step leaves the root a whole engine copy and launcher, old or new (or the new
/// copy still carrying its launcher, which FinishInterruptedEngineUpdate puts in place). Where the file
/// system cannot swap two folders, the old copy is set aside as "velmora_old" and the new one renamed into
/// place; a crash between the two is finished by FinishInterruptedEngineUpdate. True when the copy was
/// replaced. A failure is logged and leaves the old copy and launcher in place (the swap taken back after a
/// failed rename of the launcher) and nothing in "velmora_temp".
bool CopyEngineFiles(const std::wstring& sourceBaseFolder, const std::wstring& installRoot);

/// Finishes what an update cut short left in the root. Cut between its two renames
/// (where the file system cannot swap two folders), it left no engine copy but
/// "velmora_old": the whole new copy in "velmora_temp" is renamed into place, or the old
/// one back when there is none, after a Warn line. Cut after the new copy was in place,
/// it left the new launcher in that copy: it is renamed over the root's launcher, after a
/// Warn line. Beside an installed copy, "velmora_temp" and "velmora_old" are removed
/// (Info lines). False after an Error line when the copy or the launcher could not be put
/// in place. The caller holds the root's lock.
bool FinishInterruptedEngineUpdate(const std::wstring& installRoot);

/// Copies each file or folder, in list order, into the destination folder (a folder
/// with its content; CopyIntoFolder), leaving the copies writable by their owner only.
/// Up to 20 attempts per entry, whatever the failure: each failed one is logged, what it
/// left is removed, and a pause of a second follows (SleepMilliseconds). After the last
/// the later entries are not copied and the answer is false. An empty list gives true.
bool CopyFilesAndMaybeUpdatePermissions(const std::vector<std::wstring>& entries,
                                        const std::wstring& destinationFolder);
