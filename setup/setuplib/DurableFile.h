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

/// Creates each missing folder of `folder` from the top down with `mode` exactly (mkdir
/// with it; where the process's umask took bits of it away, SetCreatedMode gives them
/// back) and, by default, flushes the folder that holds each new one, so that the new
/// folders survive a crash. A soft link on the way is followed, as mkdir -p does; an
/// entry that is no folder fails with ENOTDIR. Folders that were there keep their mode.
int MakeFolders(const std::string& folder, mode_t mode, NewFolders flush = NewFolders::Flushed);

/// Creates the one folder `folder`, whose parent is there, with `mode` exactly (as
/// MakeFolders), flushing nothing. EEXIST, with the entry untouched, when anything holds
/// the name: the folder is the caller's only when this answers 0.
int MakeFolder(const std::string& folder, mode_t mode);

/// MakeFolders for a caller that flushes folders of its own afterwards: instead of being
/// flushed, each folder that holds a new one is added to `unflushed` (once), and the
/// caller flushes them with its own before anything relies on the new folders.
int MakeFolders(const std::string& folder, mode_t mode, std::vector<std::string>& unflushed);

/// Creates `path` as a new empty file with `mode` exactly (SetCreatedMode), never over an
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
///   1. write "<path>-new" (mode as   the old file; a partial "-new" that the next
///      SetCreatedMode gives it; a      write replaces
///      leftover "-new" is replaced;
///      never through a soft link)
///   2. flush "-new"                   the same
///   3. rename "-new" over `path`      the old or the new file under the name, whole
///   4. flush the folder               the new file, for good
///
/// A failure in steps 1 to 3 removes "-new" again (best effort) and leaves `path` as
/// it was; a failed step 4 leaves the new file in place.
int WriteWhole(const std::string& path, const std::string& bytes, mode_t mode);

/// Gives the file or folder `fd`, which the caller has just created asking for `mode`,
/// that mode exactly: what the engine makes gets its mode from the engine, never from the
/// process's umask. Where the umask took bits of `mode` away (Platform::ProcessUmask),
/// the mode is set again (one Mode step of the file seam); else nothing is done.
int SetCreatedMode(int fd, mode_t mode);

/// Writes the content of the existing file `path` to disk (never through a soft link).
int FlushFile(const std::string& path);

/// Writes the entry list of `folder` to disk, so that a creation, rename or removal in
/// it survives a crash.
int FlushFolder(const std::string& folder);
} // namespace DurableFile
