// Helpers of the DU cache and its visitors: what lies at a path, and the rule that finds a
// DU's bundle file. Private to the transaction layer.
#pragma once

#include <string>

namespace InstallModel
{
class IActionRef;
}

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
/// followed by the path.
DUBundlePath GetDUBundlePath(const InstallModel::IActionRef& installAction, const std::wstring& duFolder,
                             const std::wstring& skipMessage);

/// A path written with "[$du.dir]", each one replaced by the DU folder with a trailing
/// separator.
std::wstring ReplaceDUDir(const std::wstring& pathText, const std::wstring& duFolder);
