// The power-cut tests' hook in the real file system: with VELMORA_TEST_FILE_JOURNAL naming
// a file, each durable call the process made is appended to it, with the data written, so
// that a test can rebuild what the disk would hold after a power cut at any step.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace Platform
{
namespace detail
{
/// Whether this process journals its durable calls: VELMORA_TEST_FILE_JOURNAL names a
/// file (read once per process, again in a forked child). One load when it does not.
/// Calls made inside an UncountedFileSteps scope (detail/FileStepHook.h) are not journaled.
bool FileStepsJournaled();

/// An entry a call names, looked up just before or after the call: the folder that holds
/// it and its name there, and what it is (its identity and type) when there is one.
/// Identities are "<device>:<inode>".
struct JournalEntry
{
    bool found = false; ///< the folder that holds the entry was found
    std::string folder;
    std::string name;
    std::string id;  ///< empty when no entry has the name
    mode_t mode = 0; ///< the entry's type and permission bits, when there is one
};

/// Looks the entry `path` below `folder` up (a soft link as itself, as unlinkat and
/// renameat take it).
JournalEntry LookUpEntry(int folder, const char* path);

/// The lines of the journal, one for each call that succeeded (its format is the
/// contract with tests/support/platform/PowerCut.cpp, which reads it):
///
///   create F N I M         file I made as N in folder F with mode M (octal)
///   folder F N I M         folder I made
///   symlink F N I T        soft link I made, holding text T
///   link F N I             a second name N in F for the existing entry I
///   write I O L            followed by L bytes written to I at offset O, then "\n"
///   zeros I O L            L zero bytes written to I at offset O
///   truncate I S           I's size set to S (also an open that empties it)
///   mode I M               I's mode set to M
///   flush I                fsync of I (a file or a folder)
///   flush-data I           fdatasync of I
///   flush-file-system D    syncfs of the file system of device D
///   rename F N G P I       entry I moved from N in F to P in G (what P held replaced)
///   exchange F N G P I J   I (N in F) and J (P in G) swapped
///   remove F N I           entry I's name N in F removed
///
/// A copy made inside the kernel (IFileSystem::CopyRange) is a "write" of the bytes it
/// copied; each flush of IFileSystem::FlushAll is a "flush", recorded once all of them have
/// returned. Where the process counts its durable calls (detail/FileStepHook.h), each
/// record's line ends with " #N", N the number of the call it records (a write's before
/// its data).
///
/// Names and texts have each byte outside "!".."~" and "%" itself written "%XX".
void JournalEntryMade(const char* kind, const JournalEntry& entry, const std::string& extra = "");
void JournalLink(const JournalEntry& to, const std::string& id);
void JournalWrite(int fd, const void* data, std::size_t size, off_t offset);
void JournalTruncate(int fd, off_t size);
void JournalMode(int fd, mode_t mode);
/// fsync(2), or fdatasync(2) when `dataOnly`; `step` the number of its call, -1 for the
/// one this thread counted last.
void JournalFlush(int fd, bool dataOnly, long step = -1);
void JournalFlushFileSystem(int fd);
void JournalRename(const JournalEntry& from, const JournalEntry& to);
void JournalExchange(const JournalEntry& first, const JournalEntry& second);
void JournalRemove(const JournalEntry& entry);

} // namespace detail
} // namespace Platform
