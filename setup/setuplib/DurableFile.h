// Durable files: the steps that make a new file, or a new version of a file, survive a
// crash of the process or the machine, each through the platform's file seam
// (platform/IFileSystem.h), so that a test can fail any one of them.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

/// Each function answers 0 when every step was done, or the error number of the first
/// step that failed (after which it stops: see each function for what is left). None
/// logs or raises; the caller names the file in its own message. Thread-safe.
namespace DurableFile
{
/// Whether MakeFolders flushes the folder that holds each folder it makes.
enum class NewFolders
{
    /// Each new folder's entry flushed at once: the folders survive a crash.
    Flushed,
    /// Left to a later flush of their parents (or of the file system) that the caller
    /// makes, or to none where losing them in a crash loses nothing.
    Unflushed,
};

/// Creates each missing folder of `folder` from the top down (mkdir with `mode`, less
/// the process's umask) and, by default, flushes the folder that holds each new one, so
/// that the new folders survive a crash. A soft link on the way is followed, as mkdir -p
/// does; an entry that is no folder fails with ENOTDIR.
int MakeFolders(const std::string& folder, mode_t mode, NewFolders flush = NewFolders::Flushed);

/// MakeFolders for a caller that flushes folders of its own afterwards: instead of being
/// flushed, each folder that holds a new one is added to `unflushed` (once), and the
/// caller flushes them with its own before anything relies on the new folders.
int MakeFolders(const std::string& folder, mode_t mode, std::vector<std::string>& unflushed);

/// Creates `path` as a new empty file with `mode` (less the umask), never over an
/// existing entry (EEXIST, the entry untouched) nor through a soft link, flushes it,
/// then flushes its folder. After a failed flush the empty file stays.
///
///   step                              a crash right here leaves
///   1. create the file                no file, or an empty one not yet named for sure
///   2. flush it                       the same
///   3. flush the folder               an empty file, named for good
int CreateExclusive(const std::string& path, mode_t mode);

/// Replaces the content of `path` by `bytes`, so that `path` always holds either the
/// old content or the whole new one:
///
///   step                              a crash right here leaves
///   1. write "<path>-new" (mode, less  the old file; a partial "-new" that the next
///      the umask; a leftover "-new"    write replaces
///      is replaced; never through a
///      soft link)
///   2. flush "-new"                   the same
///   3. rename "-new" over `path`      the old or the new file under the name, whole
///   4. flush the folder               the new file, for good
///
/// A failure in steps 1 to 3 removes "-new" again (best effort) and leaves `path` as
/// it was; a failed step 4 leaves the new file in place.
int WriteWhole(const std::string& path, const std::string& bytes, mode_t mode);

/// Writes the content of the existing file `path` to disk (never through a soft link).
int FlushFile(const std::string& path);

/// Writes the entry list of `folder` to disk, so that a creation, rename or removal in
/// it survives a crash.
int FlushFolder(const std::string& folder);
} // namespace DurableFile
