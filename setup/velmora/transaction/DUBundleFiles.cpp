/*
 * Works out which DU bundle files a deployment unit's root sequences refer to within its revision
 * folder, and reads from a caching policy whether bundles are to be removed. FindDUBundleFiles
 * collects the paths, and DUBundleEntries reduces them to names relative to the folder. The policy
 * check is independent of both, so combining its answer with keptForUninstall is left to the
 * caller.
 */
#include "velmora/transaction/DUBundleFiles.h"

#include "InstallModelImpl/IActionRef.h"
#include "PocoWrapper/String.h"
#include "model/IDeploymentUnit.h"
#include "setuplib/StringUtils.h"
#include "velmora/transaction/detail/InstallCacheUtil.h"

#include <set>
#include <string>
#include <vector>

bool CachingPolicyRemovesDUBundles(const std::wstring& policy)
{
    std::vector<std::wstring> elements;
    SplitString(policy, elements, L";");
    for (const std::wstring& element : elements)
    {
        const std::size_t equals = element.find(L'=');
        // An element without a value is passed over and does not decide:
        // "RemoveDUBundles=;RemoveDUBundles=all" gives true, while
        // "RemoveDUBundles=none;RemoveDUBundles=all" gives false.
        if (equals == std::wstring::npos || equals + 1 == element.size())
            continue;
        // The first element of the key decides; a later one is a repeat the policy ignores.
        if (PocoWrapper::toLower(element.substr(0, equals)) == L"removedubundles")
            return PocoWrapper::icompare(element.substr(equals + 1), L"all") == 0;
    }
    return false;
}

DUBundleFiles FindDUBundleFiles(const InstallModel::IDeploymentUnit& du, const std::wstring& revisionFolder,
                                const std::wstring& skipMessage)
{
    DUBundleFiles bundles;
    const boost::shared_ptr<InstallModel::IAFData> content = du.getAFData();
    const auto installActions =
        FindRootSequenceActions(content->GetInstallRootSequence(), L"InstallDUBundle");
    const auto uninstallActions =
        FindRootSequenceActions(content->GetUninstallRootSequence(), L"UnInstallDUBundle");
    // Set before the early return below, so the counts hold even when files stays empty.
    bundles.installActions = installActions.size();
    bundles.uninstallActions = uninstallActions.size();

    // An uninstall that names its package by a blank guid needs the bundle itself.
    for (const auto& uninstallAction : uninstallActions)
    {
        for (const auto& arg : *uninstallAction->GetArgs())
        {
            if (PocoWrapper::icompare(*arg->GetName(), L"guid") != 0)
                continue;
            if (PocoWrapper::trim(*arg->GetValue()).empty())
            {
                bundles.keptForUninstall = true;
                return bundles;
            }
            // Only an action's first guid argument counts, and an action without one does not keep
            // the bundle.
            break;
        }
    }

    for (const auto& installAction : installActions)
    {
        const DUBundlePath bundle = GetDUBundlePath(*installAction, revisionFolder, skipMessage);
        if (bundle.skipped)
            continue;
        bundles.files.push_back(DUBundleFile{bundle.path, false});
        // The default package may come with its cabinet beside it.
        if (bundle.isDefault)
            bundles.files.push_back(DUBundleFile{ReplaceDUDir(DefaultDUBundleCab, revisionFolder), true});
    }
    return bundles;
}

std::set<std::wstring> DUBundleEntries(const InstallModel::IDeploymentUnit& du, const std::wstring& folder)
{
    std::set<std::wstring> entries;
    // The trailing separator keeps a folder "du1" from matching files under "du10". A length of
    // one means the folder normalized to nothing, and the bare separator would match unrelated
    // rooted paths.
    const std::wstring inside = NormalizeAbsolutePath(folder) + NativeSeparatorText;
    if (inside.size() == 1)
        return entries;
    for (const DUBundleFile& file : FindDUBundleFiles(du, folder, std::wstring()).files)
    {
        const std::wstring path = NormalizeAbsolutePath(file.path);
        if (path.size() > inside.size() && path.compare(0, inside.size(), inside) == 0)
            entries.insert(path.substr(inside.size()));
    }
    return entries;
}
