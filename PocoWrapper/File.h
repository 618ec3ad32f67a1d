// A wide-text face on Poco::File whose queries log file-system errors and answer a
// default instead of raising them.
#pragma once

#include "PocoWrapper/Path.h"

#include <Poco/File.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace PocoWrapper
{
/// A Poco::File named in wide text. Adds no data; the path is held as given (UTF-8),
/// without the Windows long-path prefix, which has no meaning on this platform.
///
/// Queries never raise: isFile, isDirectory, createDirectories and list log a Poco
/// exception (one line of their own, then LogPocoException at error level) and answer
/// false; exists answers true, so a path that cannot be examined counts as present.
/// "Not found" is no error for isFile and isDirectory: false without a log line.
/// Constructors raise Poco exceptions to the caller. Poco's own operations that change
/// the disk (remove, createFile, renameTo, ...) bypass the file seam
/// (platform/IFileSystem.h) and are not used: scripts/check_file_calls.py refuses them.
class File : public Poco::File
{
  public:
    File();
    File(const std::wstring& path);
    File(const wchar_t* path);
    File(const Path& path);
    /// A path already in UTF-8 (as the file system takes it), for callers that convert
    /// a path once and reach the file through several wrappers.
    explicit File(const std::string& path);
    /// Keeps the Poco path's bytes as they are (names that are not UTF-8 stay usable).
    explicit File(const Poco::File& file);

    /// The path as wide text (as Poco keeps it: a trailing "/" is dropped).
    std::wstring path() const;

    bool isFile() const;
    bool isDirectory() const;
    bool exists() const;
    /// Creates the folder and every missing parent through the file seam, each with
    /// `mode` exactly, never less the umask (0755: writable by its owner alone; 0700 for
    /// a run's private work), without flushing their entries (DurableFile::MakeFolders
    /// with NewFolders::Unflushed: where a new folder must survive a crash, a later flush
    /// of its parent, or of the file system, does it); then answers exists(). True, with
    /// nothing made, when anything is at the path already (a file too: ask isDirectory
    /// for a folder). False when creation failed (a file in the way of a parent, no
    /// permission, a full disk).
    bool createDirectories(mode_t mode = 0755);

    /// Appends the names (not paths) of the folder's entries, sorted by name
    /// case-insensitively, then by byte order. On failure the list is left as it was.
    bool list(std::vector<std::wstring>& names) const;
    /// As above, one File per entry holding the entry's full path.
    bool list(std::vector<File>& files) const;
};
} // namespace PocoWrapper
