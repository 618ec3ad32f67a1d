// The SQLite VFS of manifest files. Private to the manifest library.
#pragma once

/// The default unix VFS, with every durable step of a manifest file (the database, its
/// write-ahead log and the log's index) passed through the platform's file seam
/// (platform/IFileSystem.h): the opens, writes and truncations SQLite makes, the flush
/// of a file and of the folder of a new log, and the removals. So a test that replaces
/// the seam can fail the n-th write or flush of any one of those files, as SQLite's own
/// crash tests do, and everything else (locks, shared memory, reads) stays SQLite's.
///
/// How: SQLite's unix VFS lets its system calls be replaced (xSetSystemCall). The VFS
/// replaces open, write, pwrite(64), ftruncate and unlink once, process-wide, by
/// functions that go through the seam only while a manifest file's own step runs on
/// the calling thread (a thread-local depth that this VFS raises around each step it
/// forwards), and to the system otherwise, so other SQLite databases of the process
/// (the registry store) are unchanged. The flush is the VFS's own: SQLite's unix VFS
/// calls fdatasync directly, so this VFS flushes the descriptor it saw opened, data
/// only as SQLite does. When SQLite reuses a descriptor another connection of the
/// process left open to the same file (no open is seen), the flush is SQLite's own,
/// outside the seam. A write-ahead log is written ahead of SQLite with zeros, so that
/// most commits flush frames written over blocks the log holds already, without the
/// file system's journal (see PrepareLog).
struct sqlite3_file;

namespace ManifestVfs
{
/// The log of a manifest (a file this VFS opened) whose folder was flushed after the
/// log was created: its first flush no longer flushes the folder. Anything else: no-op.
void ForgetFolderFlush(sqlite3_file* file);

/// While `skip` is set, a flush of the file (one this VFS opened) is skipped when it was
/// flushed before and nothing was written through it since: for a caller that knows no
/// other writer may have left unflushed data in it.
void SkipCleanFlush(sqlite3_file* file, bool skip);

/// The VFS name to open a manifest with (sqlite3_open_v2's last argument); registers the
/// VFS and replaces the system calls on the first call. Thread-safe.
const char* Name();
} // namespace ManifestVfs
