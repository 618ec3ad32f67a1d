// Helpers of the DU cache and its visitors: what lies at a path, the actions of a root
// sequence, the rule that finds a DU's bundle file and where that file lies. Private to
// the transaction layer.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace InstallModel
{
class IActionRef;
class IRootSequence;
} // namespace InstallModel

/// What lies at a path, soft links not followed.
enum class CacheEntryKind
{
    Missing,
    Folder,
    File,
    SoftLink,
    /// Anything else: a pipe, a device, a socket, or a path that cannot be examined.
    Other,
};

/// What lies at the path (trailing separators ignored), asked of the file seam without
/// following a soft link, so that a link to a folder is never taken for one.
CacheEntryKind GetCacheEntryKind(const std::wstring& path);

/// The stand-in for a DU's folder in a bundle path, and the default bundle path.
inline constexpr const wchar_t* DUDirToken = L"[$du.dir]";
inline constexpr const wchar_t* DefaultDUBundle = L"[$du.dir]content.msi";
inline constexpr const wchar_t* DefaultDUBundleCab = L"[$du.dir]content.cab";

/// The bundle file of one "InstallDUBundle" action.
struct DUBundlePath
{
    /// The rule skipped the action (a property other than "[$du.dir]" in the path).
    bool skipped = false;
    /// The path with every "[$du.dir]" replaced by the DU folder; empty when skipped.
    std::wstring path;
    /// The path, before "[$du.dir]" was replaced, was the default "[$du.dir]content.msi".
    bool isDefault = false;
};

/// The bundle-path rule: the value of the action's first "dubundle" argument (name
/// compared ignoring case; "" when absent), "[$du.dir]content.msi" when empty; then, when
/// every "[" of it begins "[$du.dir]", each "[$du.dir]" replaced by the DU folder with a
/// trailing separator. Otherwise the action is skipped after the Info line skipMessage
/// followed by the path (no line for an empty skipMessage).
DUBundlePath GetDUBundlePath(const InstallModel::IActionRef& installAction, const std::wstring& duFolder,
                             const std::wstring& skipMessage);

/// A path written with "[$du.dir]", each one replaced by the DU folder with a trailing
/// separator.
std::wstring ReplaceDUDir(const std::wstring& pathText, const std::wstring& duFolder);

/// The action references of the root sequence (nested sequences entered) whose id equals
/// actionId ignoring case, in sequence order; none for a null sequence.
std::vector<boost::shared_ptr<InstallModel::IActionRef>> FindRootSequenceActions(
    const boost::shared_ptr<InstallModel::IRootSequence>& rootSequence, const std::wstring& actionId);

/// Where a bundle path lies, seen from the revision folder it is to be removed from.
enum class BundleFileKind
{
    /// A regular file inside the revision folder, reached through real folders only.
    RegularFile,
    /// Nothing there (or a file where a folder on the way should be).
    Missing,
    /// Outside the revision folder: a relative path, one that leaves the folder after
    /// "." and ".." are resolved, or one that reaches it through a soft link.
    Outside,
    /// The revision folder itself, a folder, or anything else that is not a regular file.
    NotAFile,
};

/// The path, as text only: "." and ".." resolved, repeated separators dropped, no
/// trailing separator. Empty for a relative path.
std::wstring NormalizeAbsolutePath(const std::wstring& path);

/// Where `path` lies (see BundleFileKind), each entry below the revision folder examined
/// through the file seam without following a soft link.
BundleFileKind LocateBundleFile(const std::wstring& revisionFolder, const std::wstring& path);
