// What the DU caching policy takes out of a cached DU revision: one rule for the policy's
// walk over the cache and for a run that compares the cache with the media.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace InstallModel
{
class IDeploymentUnit;
}

/// Whether the caching policy text (the setup core DU's "DUCachingPolicy") deletes the DU
/// bundle files when InstallCache::ApplyDUCachingPolicy applies it: the first element of
/// the key "removedubundles" that is written as key "=" value (elements split at ";",
/// nothing trimmed, the key compared in lower case) has the value "all" in any letter
/// case. Nothing is logged.
bool CachingPolicyRemovesDUBundles(const std::wstring& policy);

/// One file the caching policy deletes from a revision folder.
struct DUBundleFile
{
    /// "[$du.dir]" replaced by the revision folder (with a trailing separator).
    std::wstring path;
    /// "content.cab" beside a default "content.msi", which goes silently with it.
    bool besideDefault = false;
};

/// The DU bundle files of a DU's revision folder, by the bundle-path rule.
struct DUBundleFiles
{
    /// An "UnInstallDUBundle" action of the DU has a blank "guid": its uninstall needs the
    /// bundle itself, and no file is deleted (files is empty).
    bool keptForUninstall = false;
    /// For each "InstallDUBundle" action whose path the rule can tell, in sequence order,
    /// its bundle file, and after a default one its "content.cab". Where each lies is not
    /// asked: the policy's walk deletes only a regular file inside the folder.
    std::vector<DUBundleFile> files;
    std::size_t installActions = 0;
    std::size_t uninstallActions = 0;
};

/// The bundle files of the DU in `revisionFolder`. An action the rule skips (a property
/// other than "[$du.dir]" in its path) logs the Info line skipMessage followed by the
/// path, unless skipMessage is empty.
DUBundleFiles FindDUBundleFiles(const InstallModel::IDeploymentUnit& du, const std::wstring& revisionFolder,
                                const std::wstring& skipMessage);

/// The entries, relative to the DU's folder (names joined by the native separator, "."
/// and ".." resolved as text), that the caching policy deletes from a folder holding the
/// DU: those of FindDUBundleFiles that lie inside it. None when keptForUninstall.
std::set<std::wstring> DUBundleEntries(const InstallModel::IDeploymentUnit& du, const std::wstring& folder);
