// The file steps of the test actions, each one call of the engine's file seam on an
// absolute UTF-8 path, and the errors they raise.
#pragma once

#include "platform/IFileSystem.h"

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testactions
{
/// A file step that failed: the step, the path and why ("cannot create '/r/bin/x': Input/
/// output error"). The error number is 0 when no system call failed.
class FileError : public std::runtime_error
{
  public:
    FileError(const std::string& step, const std::string& path, int error);
    FileError(const std::string& step, const std::string& path, const std::string& why);
    int Error() const
    {
        return m_error;
    }

  private:
    int m_error;
};

/// What a path names, not following a soft link.
enum class EntryKind
{
    None,
    File,
    Folder,
    Link,
    Other,
};

/// The test actions' file steps over the engine's file seam (IFileSystemAccess), so a
/// test counts, stops at and fails them as it does the engine's own. Every path is
/// absolute. A step that fails throws FileError; what each answers instead of failing is
/// written beside it. Nothing is flushed but by Flush: see CopyActions.cpp.
///
/// The descriptor of each file it writes (CopyFile, Write) stays open until Flush names
/// the file, which then flushes it without opening the file again: at most KeptLimit at
/// once, so a payload of any size keeps the process within its descriptors (a file
/// written past that is closed at once and opened again by Flush). A kept descriptor
/// stands for its path only while the file it wrote is the entry there: a step of this
/// object that removes, moves or replaces that entry (or a folder above it) closes it,
/// and Flush opens the path as it finds it. The journal's descriptor (OpenToAppend) is
/// flushed as it is, too, and closed only by Close. Every descriptor left is closed
/// when this object goes.
class PluginFiles
{
  public:
    /// How many written files' descriptors are kept for Flush at once.
    static constexpr std::size_t KeptLimit = 256;

    explicit PluginFiles(Platform::IFileSystem& fileSystem) : m_fileSystem(fileSystem)
    {
    }
    ~PluginFiles();
    PluginFiles(const PluginFiles&) = delete;
    PluginFiles& operator=(const PluginFiles&) = delete;

    /// None when nothing is there (or a folder on the way is a file); `mode`, when given,
    /// receives the permission bits, `size` the size in bytes.
    EntryKind Probe(const std::string& path, mode_t* mode = nullptr, off_t* size = nullptr);
    /// Whether the path is a folder, following soft links.
    bool IsFolderFollowingLinks(const std::string& path);
    /// The folders of the path, from the top, that are not there yet (the path's own
    /// last; a path given with trailing slashes, as the engine writes an action's
    /// invocation-data folder, names the same folder once). Throws when the first one
    /// that is there is no folder.
    std::vector<std::string> MissingFolders(const std::string& path);
    /// Makes the folder with exactly `mode`, whatever the umask. False when a folder is
    /// there already.
    bool MakeFolder(const std::string& path, mode_t mode);
    /// Writes a copy of the file `from` as `to` (made or emptied) with the permission
    /// bits `mode`. A soft link at `to` is never followed. `size`, when known (the size a
    /// Probe of `from` found), spares the read that only finds the end; the copy still
    /// holds what `from` holds when it is read, should it have grown or shrunk since.
    void CopyFile(const std::string& from, const std::string& to, mode_t mode, off_t size = -1);
    /// Makes `to` a soft link holding what the link `from` holds.
    void CopyLink(const std::string& from, const std::string& to);
    /// Removes a file or a soft link (never a folder); false when nothing is there.
    bool Remove(const std::string& path);
    /// Removes an empty folder; false when it is not there, not empty or no folder.
    bool RemoveEmptyFolder(const std::string& path);
    /// Renames; across file systems, copies the file or link and removes the original.
    void Move(const std::string& from, const std::string& to);
    /// The names in the folder, sorted.
    std::vector<std::string> List(const std::string& folder);
    /// False when the file is not there.
    bool Read(const std::string& path, std::string& text);
    /// Makes or empties the file (0644, whatever the umask) and writes the text into it.
    void Write(const std::string& path, const std::string& text);
    /// Opens the file (made when missing) for writes at its end: a descriptor to give
    /// Append, and Close when done.
    int OpenToAppend(const std::string& path);
    /// Adds the text at the end of the file `fd` opened, in one write when the system
    /// takes it whole.
    void Append(int fd, const std::string& text, const std::string& path);
    /// Closes a descriptor OpenToAppend answered; a failure is ignored (nothing is lost
    /// that the writes did not already report).
    void Close(int fd);
    /// Flushes each file and folder of `paths` (fsync: a file's data and mode, a folder's
    /// entries made, renamed or removed), all in one call of the seam, so their waits on
    /// the disk overlap. A path that is gone or a soft link is passed over: its folder's
    /// flush, when it is among them, records it. Never the whole file system: other
    /// programs' data is theirs to flush. A written file's kept descriptor is flushed
    /// and closed, whether the flush succeeds or not.
    void Flush(const std::vector<std::string>& paths);

  private:
    /// A descriptor open on the file at a path: one this object wrote (closed by it), or
    /// the journal's (closed by Close).
    struct Kept
    {
        int fd;
        bool owned;
    };

    void WriteAll(int fd, const char* data, std::size_t size, const std::string& path);
    /// Closes `target`, reporting a failure as the write's, or keeps it for Flush when
    /// there is room.
    void KeepOrClose(Platform::ScopedDescriptor& target, const std::string& path);
    /// Closes the kept descriptor of `path` and those of every path below it: the entries
    /// they wrote are no longer there.
    void Forget(const std::string& path);
    /// Whether the process's umask takes bits of `mode` away from what is created with it:
    /// the product's files and folders get the modes the plug-in chose, whatever the umask
    /// of the engine's user. Unknown counts as taking bits away.
    bool UmaskNarrows(mode_t mode);
    /// Gives the file CopyFile wrote at `path` (`made` afresh or not) the bits `mode`.
    void SetCopiedMode(int fd, const std::string& path, mode_t mode, bool made);

    Platform::IFileSystem& m_fileSystem;
    /// The copies' buffer, made at the first copy.
    std::vector<char> m_buffer;
    /// The descriptors kept for Flush, by path (sorted: those below a folder lie together).
    std::map<std::string, Kept> m_kept;
    /// How many of m_kept this object closes.
    std::size_t m_owned = 0;
    /// The process's umask, once read.
    mode_t m_umask = 0;
    bool m_umaskRead = false;
};

/// The folder a path lies in ("/" for "/x"; the path itself less its "/" for "/x/").
std::string Parent(const std::string& path);
/// The path joined with a name: one "/" between them.
std::string JoinPath(const std::string& folder, const std::string& name);

/// A path as one field of a line: "\", tab and line feed written "\\", "\t" and "\n".
std::string EscapeField(const std::string& text);
/// The reverse of EscapeField.
std::string UnescapeField(const std::string& text);
/// The fields of a line separated by tabs, each unescaped.
std::vector<std::string> SplitFields(const std::string& line);
} // namespace testactions
