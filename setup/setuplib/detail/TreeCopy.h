// The steps of the atomic folder operations: copying a tree fast, making it durable,
// renaming and removing whole trees. Every step goes through the platform's file
// system (platform/IFileSystem.h), so a test can fail any one of them. Private to the
// foundation layer.
#pragma once

#include "platform/IFileSystem.h"

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

/// The flushes that make what a copy wrote durable, each of a file or folder of its own:
/// never of the whole file system, whose other data (another program's download) are not
/// the copy's to wait for. They are made late and together, so that the disk writes them
/// at once: the held descriptors are flushed in one FlushAll once the window is full or
/// at Finish. (Starting each file's write-back as it was written, sync_file_range, cost
/// the engine more processor time than the flushes it spared, and no wall time.)
/// A folder is given after its last entry and its mode, so that its flush makes both
/// durable. Holds at most Window() open descriptors. Not thread-safe.
class TreeFlush
{
  public:
    /// The descriptors held at most: up to 512, and at most half of those the process
    /// may have open.
    static std::size_t Window();

    /// A flush that failed: of `path`, with the error number `error`, for the copy `tag`.
    struct Failure
    {
        std::size_t tag;
        std::string path;
        int error;
    };

    /// Through the file system in use.
    TreeFlush();
    /// Closes what is still held, unflushed.
    ~TreeFlush();
    TreeFlush(const TreeFlush&) = delete;
    TreeFlush& operator=(const TreeFlush&) = delete;

    /// The copy the descriptors given from now on belong to (0 until set), as the failures
    /// name it.
    void SetTag(std::size_t tag)
    {
        m_tag = tag;
    }
    /// Takes over `fd`, an open descriptor of the file or folder written at `path`, to
    /// flush and close; flushes and closes those held first when Window() are.
    void Add(int fd, const std::string& path);
    /// Flushes and closes every descriptor still held. Answers each flush that failed
    /// since the start (or the last Finish), in the order given; none is tried again, for
    /// a flush that failed cannot be trusted with what it was to write.
    std::vector<Failure> Finish();
    /// Finish; raises a Poco file exception naming the first path whose flush failed.
    void FinishOrThrow();

  private:
    struct Held
    {
        int fd;
        std::string path;
        std::size_t tag;
    };
    void FlushHeld();

    boost::shared_ptr<Platform::IFileSystem> m_fileSystem;
    std::vector<Held> m_held;
    std::vector<Failure> m_failures;
    std::size_t m_tag = 0;
};

/// Copies the folder `source` (which must be a folder) to `target`, which must not
/// exist: folders with their permission bits plus the owner's read, write and search
/// bits (so the copy can always be moved and removed, also when copied from read-only
/// media), regular files with their permission bits exactly (the bytes each held when it
/// was examined), neither ever writable by its group or by others, and soft links as
/// soft links (never followed, so a link cannot pull outside files in or loop). Any
/// other kind of entry (a pipe, a socket, a device) is refused. Raises a Poco file
/// exception naming the path on the first failure; what was copied so far stays for the
/// caller to remove. With `flush`, each file and folder written (`target` last) is given
/// to it, to be made durable.
void CopyFolderTree(const std::string& source, const std::string& target, TreeFlush* flush = nullptr);

/// As CopyFolderTree, into `target`, an empty folder the caller made (at a name of its
/// own: MakeUniqueFolder), which then gets the copied folder's mode.
void CopyFolderTreeInto(const std::string& source, const std::string& target, TreeFlush* flush = nullptr);

/// Copies the entries of the folder `source` into the existing folder `target`, kind
/// by kind as CopyFolderTree does: a file or soft link replaces the file or soft link
/// of that name, a folder merges into the folder of that name (keeping its mode),
/// new entries get their modes as CopyFolderTree gives them, entries of `target` that
/// `source` lacks stay. The folders of `target` must be
/// writable by their owner, as CopyFolderTree leaves them. A file or soft link where
/// `target` has a folder, or a folder where it has a file or soft link, is refused:
/// a Poco file exception naming the path in `target`, raised on the first failure
/// like every other; what was copied so far stays. With `flush`, each file written and
/// each folder written or merged into (`target` last) is given to it.
void OverlayFolderTree(const std::string& source, const std::string& target, TreeFlush* flush = nullptr);

/// Copies the file, soft link or folder `source` into the existing folder
/// `targetFolder` under its own name, as OverlayFolderTree copies one entry: a file or
/// soft link replaces the file or soft link of that name, a folder merges into the
/// folder of that name; so a copy that failed halfway can simply be made again. New
/// files and folders get the source's mode without `clearedBits` (a folder keeps the
/// owner's bits whatever they say). Raises a Poco file exception naming the path on
/// the first failure.
void CopyEntryInto(const std::string& source, const std::string& targetFolder, mode_t clearedBits);

/// What RemoveTree does with a folder its owner may not write.
enum class ReadOnlyFolders
{
    /// Make it owner-usable before emptying it: for trees the engine made itself
    /// (scratch copies), which must go whatever their modes.
    MakeWritable,
    /// Leave its mode alone; removing its entries then fails.
    LeaveAsTheyAre,
};

/// Removes `path` with everything in it. A soft link is removed itself, never
/// followed. Raises a Poco file exception naming the entry on the first failure (also
/// when `path` does not exist); what was removed so far stays removed.
void RemoveTree(const std::string& path, ReadOnlyFolders readOnly);

/// Makes the tree `path` (a folder, or a single file) durable through a TreeFlush: each
/// of its files and folders flushed, a folder after what it holds; soft links are not
/// followed (their folder's flush names them). Raises a Poco file exception naming the
/// first path that could not be opened or flushed.
void FlushTree(const std::string& path);

/// Writes the entry lists of the folders to disk, their flushes made together (a
/// TreeFlush). Answers each folder that could not be opened or flushed.
std::vector<TreeFlush::Failure> FlushFolders(const std::vector<std::string>& folders);

/// Writes the folder entry list of `folder` to disk, so that a rename or creation in
/// it survives a system crash. Raises a Poco file exception when it fails.
void FlushFolder(const std::string& folder);

/// Renames `from` to `to` (rename(2): a folder replaces only an empty folder, a file
/// replaces a file). Raises a Poco file exception naming `from` when it fails.
void RenamePath(const std::string& from, const std::string& to);
