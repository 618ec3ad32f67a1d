#include "velmora/transaction/detail/RemoveDUBundleVisitor.h"

#include "model/IDeploymentUnit.h"
#include "model/IInstallModelManager.h"
#include "model/IProduct.h"
#include "platform/FileError.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"
#include "velmora/transaction/DUBundleFiles.h"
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

    const DUBundleFiles bundles = FindDUBundleFiles(
        *du, path,
        L"Multiple properties found, but can't use property resolver while pruning DU bundles.  Skipping "
        L"pruning for: ");
    if (bundles.uninstallActions < bundles.installActions)
        InstallLog::Info(L"Note: more install actions than uninstall actions in revision folder: " + path);
    if (bundles.keptForUninstall)
    {
        InstallLog::Info(L"Some uninstall actions do not specify a guid - skipping DU bundle pruning for: " +
                         path);
        return true;
    }

    for (const DUBundleFile& file : bundles.files)
    {
        // The path comes from the seed: only a regular file inside the revision folder goes.
        const BundleFileKind kind = LocateBundleFile(path, file.path);
        if (kind == BundleFileKind::RegularFile)
        {
            if (!file.besideDefault)
                InstallLog::Info(L"Pruning DU Bundle: " + file.path);
            RemoveBundleFile(file.path);
        }
        else if (kind == BundleFileKind::Missing)
        {
            if (!file.besideDefault)
                InstallLog::Info(L"Pruning DU Bundle failed - file doesn't exist: " + file.path);
        }
        else
        {
            LogSkipped(kind, file.path);
        }
    }
    return true;
}

bool RemoveDUBundleVisitor::FinishDUFolder(const ResolvedID&, const PocoWrapper::File&,
                                           boost::shared_ptr<IProgressMonitor>)
{
    return true;
}
