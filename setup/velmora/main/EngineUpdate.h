// The update of an install root's engine copy from the running engine's media: when it is
// due, and the replacement itself, made so that a crash at any step leaves the root a whole
// engine copy and launcher.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

class InstallData;

/// Compares the installed engine copy of the root with the running engine: the relaunch
/// flag tells whether the installed copy is newer. Unless checkOnly, an older copy (or
/// none) is replaced by the running engine (CopyEngineFiles), and one that is there but
/// cannot be run (WhyEngineCopyUnusable) put back (PutBackEngineCopy). First it finishes
/// an update that was cut short (FinishInterruptedEngineUpdate). False when that or the
/// replacement failed, and when a copy that can run 64-bit DUs would be replaced by a
/// 32-bit-only engine, or a copy that cannot be run by an engine older than it (an Error
/// line each; the media cannot serve this root).
bool UpdateInstalledEngine(const boost::shared_ptr<InstallData>& installData, const std::wstring& installRoot,
                           bool& relaunchRequired, bool checkOnly);

/// Puts the media's engine in the place of the root's engine copy that cannot be run
/// (`why`, as WhyEngineCopyUnusable says it), after a Warn line saying so, as an update
/// replaces a copy (CopyEngineFiles). The caller has made sure that the media's engine may
/// take its place. False when the replacement failed.
bool PutBackEngineCopy(const InstallData& installData, const std::wstring& installRoot,
                       const std::wstring& why);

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

/// Copies each file or folder, in list order, into the destination folder (a folder
/// with its content; CopyIntoFolder), leaving the copies writable by their owner only.
/// Up to 20 attempts per entry, whatever the failure: each failed one is logged, what it
/// left is removed, and a pause of a second follows (SleepMilliseconds). After the last
/// the later entries are not copied and the answer is false. An empty list gives true.
bool CopyFilesAndMaybeUpdatePermissions(const std::vector<std::wstring>& entries,
                                        const std::wstring& destinationFolder);
