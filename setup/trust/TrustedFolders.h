// Whom the engine trusts with the folders it runs code from, keeps its state in and
// writes into: a folder serves only when it and every folder above it belong to the user
// running the engine or to root and no one else may change what they hold. What is
// checked is what is used: each check opens the entry and answers its descriptor, which
// the caller goes on with (opening below it, reading, loading, running), never the path
// again.
#pragma once

#include "trust/FileCalls.h"

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace Trust
{
/// Why a check refused an entry: `why` names the entry and the reason, for a line a user
/// reads; `error` is the system's error number when a call failed (ENOENT: the entry is
/// not there), 0 when the entry is there and the rule refused it.
struct Refusal
{
    std::string why;
    int error = 0;
};

/// Why `user` must not trust the entry whose status is `status` (at `path`, for the text),
/// "" when it may: it must belong to `user` or to root, and neither its group nor others
/// may write it, unless it is a folder with the sticky bit (others may add their own
/// entries there, but may neither rename nor remove one of the owner's). The text names
/// the entry, its owner and its mode: "<path> (owner 1001, mode 0775) belongs to user
/// 1001, neither this user nor root", "<path> (owner 0, mode 2775) is writable by its
/// group or by others".
std::string WhyNotTrusted(const struct stat& status, uid_t user, const std::string& path);

/// Opens the folder at `path` (absolute) for `user`, one name at a time from "/": each
/// folder on the way, and the folder itself, must be trusted (WhyNotTrusted). A soft link
/// on the way is followed only when it belongs to `user` or to root (it lies in a folder
/// already found trusted, so no one else put it there), at most 40 of them; "." and ".."
/// are taken as the walk reaches them. Answers an O_PATH descriptor of the folder (open
/// entries below it with OpenOwnEntry; open "." for reading to list it), which the caller
/// closes, or -1 and why. Where `reached` is given, an opened folder's path as the walk
/// reached it goes there: every link followed and every "." and ".." taken, so two paths
/// of one folder give one text.
int OpenTrustedFolder(FileCalls& calls, const std::string& path, uid_t user, Refusal& refusal,
                      std::string* reached = nullptr);

/// What an entry of the engine's own must be.
enum class EntryKind
{
    /// Opened O_PATH: search it, open below it.
    Folder,
    /// Opened for reading, without waiting (a named pipe in its place must not hold the
    /// run): read it, check it, load or run it through its descriptor.
    File,
};

/// Opens the entry `name` (one name, neither "." nor "..") of the open, trusted folder
/// `folder` as one of the engine's own: never through a soft link (a link there is
/// refused: "<path> is a soft link"), of the kind asked ("<path> is not a folder", "<path>
/// is not a regular file"), and trusted (WhyNotTrusted). `path` is the entry's path for the
/// text. Answers its descriptor, which the caller closes, or -1 and why.
int OpenOwnEntry(FileCalls& calls, int folder, const std::string& name, EntryKind kind, uid_t user,
                 const std::string& path, Refusal& refusal);

/// As OpenOwnEntry for a relative path of several names ("InstallData/velmora/Velmora"):
/// each name but the last a folder of the engine's own, the last of the kind asked.
/// `folderPath` is the path of `folder`, ending in "/", for the text.
int OpenOwnPath(FileCalls& calls, int folder, const std::string& relative, EntryKind kind, uid_t user,
                const std::string& folderPath, Refusal& refusal);
} // namespace Trust
