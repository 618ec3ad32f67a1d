// A power cut in the middle of a run of the real engine: what a disk holds afterwards,
// rebuilt from the journal of durable steps the engine's file seam wrote
// (VELMORA_TEST_FILE_JOURNAL, platform/detail/FileStepJournal.h).
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport
{
/// A folder tree as it stood before a run: each entry by its identity (device and inode),
/// with its place. Taken before the run, so that the entries the run finds can be told
/// from those it makes.
class TreeBeforeRun
{
  public:
    /// Scans `folder`; `copy` is a folder holding the same tree that no run changes,
    /// where the files' first content is read.
    static TreeBeforeRun Scan(const std::string& folder, const std::string& copy);

    struct Entry
    {
        char kind = 'f';  ///< 'f' file, 'd' folder, 'l' soft link
        std::string path; ///< relative to the folder ("" for the folder itself)
        mode_t mode = 0;
        std::string text;                           ///< a soft link's
        std::map<std::string, std::string> entries; ///< a folder's: name to identity
    };

    std::string folder;
    std::string copy;
    /// By identity ("<device>:<inode>").
    std::map<std::string, Entry> entries;
    std::string rootId;
};

/// How a rebuilt disk orders what the run did to folders against what it wrote to files.
enum class DiskOrder
{
    /// An entry made, renamed or removed only once its folder (or its file system) was
    /// flushed: what a journaling file system that writes a file's data before the entries
    /// that name it leaves.
    EntriesWithTheirFolder,
    /// Every entry made, renamed or removed, every size a truncation set and every mode
    /// on the disk at once, while each file's data is only what its last flush (or its file
    /// system's) made durable: a file renamed into place before its flush is there, empty
    /// or short. What a file system whose journal commits entries ahead of the data leaves.
    MetadataAhead,
};

/// A rename (a swap, a second name) that published a file whose last write had not been
/// flushed: after a power cut the file may stand in its new place without that data.
struct UnflushedPublication
{
    long write = 0;       ///< the file step of that write (0 where the journal has no numbers)
    long publication = 0; ///< the file step of the rename
    /// The file, relative to the folder, where the rename put it ("?/<name>" below a
    /// folder the journal never saw).
    std::string file;
};

/// What a power cut found in the journal.
struct PowerCutResult
{
    std::size_t steps = 0; ///< journal records read
    std::vector<UnflushedPublication> unflushed;
};

/// Rebuilds `folder` as its disk would hold it had the machine lost power just after the
/// steps the journal lists (the run that wrote it was killed there, or ended):
///
/// - a file's data as its last flush (fsync, fdatasync) or file-system flush (syncfs)
///   left it; as before the run when none came, empty for a file the run made;
/// - an entry made, renamed or removed in a folder only once that folder was flushed,
///   or the file system: a rename is one step, durable with either folder's flush, as a
///   journaling file system commits it; a step that is made durable takes the earlier
///   steps on the same entries or names with it, so that each folder holds a state it
///   went through (DiskOrder::EntriesWithTheirFolder; DiskOrder::MetadataAhead takes
///   every entry, size and mode as the run left it);
/// - a mode as the last fsync of its file or folder, or syncfs, left it (the mode it was
///   made with until then);
/// - what the run made or changed outside the file seam (its log, the registry store,
///   whose every commit is flushed, lock files) as the run left it, where it stands in a
///   folder that is itself left.
///
/// With `target` empty the folder is replaced by the rebuilt disk (whose files take what
/// the live tree holds by a second name where they can); otherwise the disk is written to
/// `target` (which must not exist), every file a copy, and the folder stays as the run
/// left it, for another rebuild. Answers the journal records read and every rename in it
/// that published a file whose last write was not flushed; throws std::runtime_error when
/// the folder cannot be rebuilt.
PowerCutResult CutPower(const TreeBeforeRun& before, const std::string& journal,
                        DiskOrder order = DiskOrder::EntriesWithTheirFolder, const std::string& target = "");

/// The first difference between two folder trees (an entry only one holds, or of another
/// kind, mode, content or link text), "" when they are the same.
std::string TreeDifference(const std::string& first, const std::string& second);
} // namespace testsupport
