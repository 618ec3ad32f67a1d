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

/// Rebuilds `folder` as its disk would hold it had the machine lost power just after the
/// steps the journal lists (the run that wrote it was killed there, or ended):
///
/// - a file's data as its last flush (fsync, fdatasync) or file-system flush (syncfs)
///   left it; as before the run when none came, empty for a file the run made;
/// - an entry made, renamed or removed in a folder only once that folder was flushed,
///   or the file system: a rename is one step, durable with either folder's flush, as a
///   journaling file system commits it; a step that is made durable takes the earlier
///   steps on the same entries or names with it, so that each folder holds a state it
///   went through;
/// - a mode as the last fsync of its file or folder, or syncfs, left it (the mode it was
///   made with until then);
/// - what the run made or changed outside the file seam (its log, the registry store,
///   whose every commit is flushed, lock files) as the run left it, where it stands in a
///   folder that is itself left.
///
/// Answers the number of journal steps read; throws std::runtime_error when the folder
/// cannot be rebuilt.
std::size_t CutPower(const TreeBeforeRun& before, const std::string& journal);
} // namespace testsupport
