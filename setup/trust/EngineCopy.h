// The check of an install root's engine copy, "InstallData/velmora/", made before it is
// run: by the root's launcher, and by the engine before it relaunches the copy or decides
// to put it back. One check, answering the descriptor of the very engine file it checked,
// which the caller runs (fexecve, or /proc/self/fd/N).
#pragma once

#include "trust/FileCalls.h"
#include "trust/TrustedFolders.h"

#include <string>
#include <sys/types.h>

namespace Trust
{
/// The engine copy's folder below its install root.
inline constexpr const char* EngineCopyFolder = "InstallData/velmora";
/// The copy's record, written when the copy is made: one line per file of it, as cksum(1)
/// prints it ("<crc> <size> <name>", the name relative to the copy's folder), and one
/// line per folder of it, "folder <name>" (FolderRecordLine), so that a folder the copy
/// needs but holds no file in ("plat64", which tells that it can run 64-bit DUs) is
/// checked too. A record without folder lines, as copies made before them have it, is
/// taken for what it is: the copy's files are checked, its folders not.
inline constexpr const char* EngineCopyRecordName = "velmora.cksum";
/// How a line of the record that names a folder begins (no line of cksum does: those
/// begin with a digit).
inline constexpr const char* FolderRecordPrefix = "folder ";
/// The engine the copy holds and its record must list.
inline constexpr const char* EngineFileName = "Velmora";

/// What the check found wrong, which decides what a user is told to do.
enum class CopyFault
{
    /// The install root, a folder above it or "InstallData" is no folder this user may
    /// trust (another user's, or one others may change), or cannot be opened: putting the
    /// copy back would not mend it.
    Folders,
    /// "InstallData", the copy's folder or its engine is not there (an update or a
    /// removal cut short, or a deleted copy).
    Missing,
    /// An entry of the copy belongs to another user than this one or root, or others may
    /// change it: another user may have chosen what it runs.
    Unsafe,
    /// The copy is not as it was made: its record is missing, empty or damaged, or names
    /// a file or folder outside the copy or no engine; a file it lists is missing, no
    /// regular file, or not of its recorded size and checksum; a folder it lists is missing
    /// or no folder; the engine is no program of this system.
    Damaged,
};

/// Why the copy is refused, and where.
struct CopyRefusal : Refusal
{
    CopyFault fault = CopyFault::Damaged;
    /// The entry `why` names (for a failure of the disk the caller raises).
    std::string path;
};

/// The record's line for a folder of the copy (`name` relative to the copy's folder).
std::string FolderRecordLine(const std::string& name);

/// Checks the engine copy of the install root at `root` (an absolute path) for `user`
/// and opens its engine: the root opened from "/" (OpenTrustedFolder), "InstallData", the
/// copy's folder and every file and folder below it opened as the engine's own
/// (OpenOwnEntry: never through a soft link), the record read from its descriptor, each
/// folder it lists there, each file it lists read whole from its descriptor and compared
/// with its line, and the engine, which the record must list, found to be a whole program
/// of this system that may be run (an execute bit). Answers the engine's descriptor, open
/// for reading, read to its end, and close-on-exec (fexecve runs it all the same), which
/// the caller closes; or -1 and why.
/// `refusal.error` is the system's error number of the call that failed, 0 where the
/// check refused what it found.
int OpenEngineCopy(FileCalls& calls, const std::string& root, uid_t user, CopyRefusal& refusal);

/// Why `user` cannot run the open regular file `fd` (read from its start) as a program of
/// this system, "" when it can: a whole ELF program of this machine (WhyNotWholeElf) with
/// an execute bit for the user. `path` names it in the text.
std::string WhyNotProgramToRun(FileCalls& calls, int fd, uid_t user, const std::string& path);
} // namespace Trust
