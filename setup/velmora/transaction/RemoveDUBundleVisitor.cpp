#include "velmora/transaction/detail/RemoveDUBundleVisitor.h"

#include "InstallModelImpl/IActionRef.h"
#include "PocoWrapper/String.h"
#include "model/IDeploymentUnit.h"
#include "model/IInstallModelManager.h"
#include "model/IProduct.h"
#include "platform/FileError.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"
#include "velmora/transaction/detail/InstallCacheUtil.h"

#include <Poco/Exception.h>
#include <cerrno>
#include <fcntl.h>
#include <string>

namespace
{
/// Removes one bundle file: a single unlink through the file seam. A crash leaves the file
/// there or gone, nothing in between; a failure is logged and the walk goes on.
void RemoveBundleFile(const std::wstring& path)
{
    try
    {
        const std::string native = ToUtf8String(NormalizeAbsolutePath(path));
        if (Platform::GetFileSystem()->Remove(AT_FDCWD, native.c_str(), 0) != 0)
            Platform::ThrowFileError(native, errno);
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Info(L"Exception encountered removing file: " + path);
        LogPocoException(exception, InstallLogLogger::GetInstallLogLogger(), 4);
    }
}

/// Logs why a bundle path is left alone, for the kinds that are never removed.
void LogSkipped(BundleFileKind kind, const std::wstring& path)
{
    if (kind == BundleFileKind::Outside)
        InstallLog::Info(L"Pruning DU Bundle skipped - path outside the DU folder: " + path);
    else if (kind == BundleFileKind::NotAFile)
        InstallLog::Info(L"Pruning DU Bundle skipped - not a regular file: " + path);
}
} // namespace

RemoveDUBundleVisitor::RemoveDUBundleVisitor(const boost::shared_ptr<IInstallModelManager>& modelManager)
    : m_modelManager(modelManager)
{
}

bool RemoveDUBundleVisitor::VisitRevisionFolder(const RevisionedID&, const PocoWrapper::File& revisionFolder,
                                                boost::shared_ptr<IProgressMonitor>)
{
    const std::wstring path = revisionFolder.path();
    const boost::shared_ptr<InstallModel::IDeploymentUnit> du =
        m_modelManager->GetDUModelForFolder(path, true);
    if (!du)
    {
        // A product's own folder is cached beside the DUs and has no bundle.
        if (!m_modelManager->GetProductModelForFolder(path))
            InstallLog::Error(L"No deployment unit could be parsed from cache folder: " + path);
        return false;
    }

    const boost::shared_ptr<InstallModel::IAFData> content = du->getAFData();
    const auto installActions =
        FindRootSequenceActions(content->GetInstallRootSequence(), L"InstallDUBundle");
    const auto uninstallActions =
        FindRootSequenceActions(content->GetUninstallRootSequence(), L"UnInstallDUBundle");
    if (uninstallActions.size() < installActions.size())
        InstallLog::Info(L"Note: more install actions than uninstall actions in revision folder: " + path);

    // An uninstall that names its package by a blank guid needs the bundle itself.
    for (const auto& uninstallAction : uninstallActions)
    {
        for (const auto& arg : *uninstallAction->GetArgs())
        {
            if (PocoWrapper::icompare(*arg->GetName(), L"guid") != 0)
                continue;
            if (PocoWrapper::trim(*arg->GetValue()).empty())
            {
                InstallLog::Info(
                    L"Some uninstall actions do not specify a guid - skipping DU bundle pruning for: " +
                    path);
                return true;
            }
            break;
        }
    }

    for (const auto& installAction : installActions)
    {
        const DUBundlePath bundle =
            GetDUBundlePath(*installAction, path,
                            L"Multiple properties found, but can't use property resolver while pruning DU "
                            L"bundles.  Skipping pruning for: ");
        if (bundle.skipped)
            continue;
        // The path comes from the seed: only a regular file inside the revision folder goes.
        const BundleFileKind kind = LocateBundleFile(path, bundle.path);
        if (kind == BundleFileKind::RegularFile)
        {
            InstallLog::Info(L"Pruning DU Bundle: " + bundle.path);
            RemoveBundleFile(bundle.path);
        }
        else if (kind == BundleFileKind::Missing)
        {
            InstallLog::Info(L"Pruning DU Bundle failed - file doesn't exist: " + bundle.path);
        }
        else
        {
            LogSkipped(kind, bundle.path);
        }

        if (bundle.isDefault)
        {
            // The default package may come with its cabinet beside it.
            const std::wstring cab = ReplaceDUDir(DefaultDUBundleCab, path);
            const BundleFileKind cabKind = LocateBundleFile(path, cab);
            if (cabKind == BundleFileKind::RegularFile)
                RemoveBundleFile(cab);
            else
                LogSkipped(cabKind, cab);
        }
    }
    return true;
}

bool RemoveDUBundleVisitor::FinishDUFolder(const ResolvedID&, const PocoWrapper::File&,
                                           boost::shared_ptr<IProgressMonitor>)
{
    return true;
}
