#include "velmora/main/ProductDUFolder.h"

#include "PocoWrapper/File.h"
#include "model/IInstallModelManager.h"
#include "model/IInstallState.h"
#include "model/IProduct.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/StringUtils.h"
#include "velmora/main/SetupPathUtil.h"
#include "velmora/manifest/CurrentInstallState.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/ManifestAccessException.h"

#include <optional>
#include <string>
#include <vector>

namespace
{
/// The manifest at the path; none, after an Error line, when there is none. A manifest
/// that is there but cannot be opened (a failing disk) is a manifest error, never a
/// product that is not installed: ManifestAccessException.
boost::shared_ptr<IManifestDB> OpenManifestIfThere(const std::wstring& path)
{
    const boost::shared_ptr<IManifestDB> manifest = SetupPathUtil::OpenManifest(path);
    if (!manifest && PocoWrapper::File(path).exists())
        throw ManifestAccessException(L"open " + path, L"the manifest cannot be opened");
    return manifest;
}

/// The transaction a resumed run goes on with: the working manifest of the current
/// manifest's one uncommitted transaction, and the revision of the product that
/// transaction installs when it is the product DU looked for.
struct ResumedTransaction
{
    boost::shared_ptr<IManifestDB> workingManifest;
    std::wstring productRevision;
};

/// Finds the uncommitted transaction of the current manifest (none: Error line, and the
/// run goes on with the current manifest alone). False, after an Error line, when its
/// working manifest cannot be opened: no product DU folder can be told then. More than
/// one uncommitted transaction fails an assertion.
bool FindResumedTransaction(const boost::shared_ptr<IManifestDB>& currentManifest,
                            const std::wstring& engineFolder, const ResolvedID& productDUId,
                            ResumedTransaction& resumed)
{
    ManifestDUTransaction uncommitted;
    uncommitted.commit = 0;
    const boost::shared_ptr<std::vector<ManifestDUTransaction>> transactions =
        currentManifest->FindTransactions(uncommitted);
    const std::size_t nUncommittedTransactions = transactions->size();
    VELMORA_ASSERT_MSG(nUncommittedTransactions < 2, L"Expecting 0 or 1 uncommitted transactions, got: " +
                                                         std::to_wstring(nUncommittedTransactions));
    if (nUncommittedTransactions == 0)
    {
        InstallLog::Error(L"GetProductDUDirFromManifest(): Calling in resume mode, but no uncommitted "
                          L"transaction found in main manifest.");
        return true;
    }
    InstallLog::Info(L"Found uncommitted transaction while determining product DU from manifest.");
    const std::wstring workingPath = GetManifestPathFromEngineDir(engineFolder, true);
    resumed.workingManifest = OpenManifestIfThere(workingPath);
    if (!resumed.workingManifest)
    {
        InstallLog::Error(L"Error while getting product du dir from manifest - resume flag set but no "
                          L"working manifest found at: " +
                          workingPath);
        return false;
    }
    const RevisionedID transactionProduct(transactions->front().productId);
    if (transactionProduct.GetResolvedID().Text() == productDUId.Text())
        resumed.productRevision = transactionProduct.Revision();
    return true;
}

/// The revision of the product DU that the manifest ("main" or "working") marks
/// installed, as an Info line and as the answer ("" when none).
std::wstring LogInstalledRevision(const wchar_t* manifestName, const ResolvedID& productDUId,
                                  const boost::shared_ptr<IManifestDB>& manifest)
{
    const std::wstring revision = SetupPathUtil::GetInstalledProductDURevision(productDUId, manifest);
    const std::wstring where = std::wstring(L" in ") + manifestName + L" manifest as " + productDUId.Text();
    if (revision.empty())
        InstallLog::Info(L"No product DU is currently installed" + where);
    else
        InstallLog::Info(L"Product DU is currently installed" + where + L"," + revision);
    return revision;
}

/// The product DU folder on the media, with its revision; "" when the media hold no
/// product model there.
std::wstring FindProductDUDirOnMedia(const std::wstring& mediaBaseFolder, const ResolvedID& productDUId,
                                     const boost::shared_ptr<IInstallModelManager>& modelManager,
                                     std::wstring& revision)
{
    const std::wstring folder =
        mediaBaseFolder + L"dunit" + NativeSeparatorText + productDUId.Text() + NativeSeparatorText;
    if (!PocoWrapper::File(folder).isDirectory())
    {
        InstallLog::Info(folder + L" is not a dir -- not loading product DU from install media.");
        return std::wstring();
    }
    const boost::shared_ptr<InstallModel::IProduct> product = modelManager->GetProductModelForFolder(folder);
    if (!product)
    {
        InstallLog::Error(folder + L" on install media unexpectedly does not contain a product model.");
        return std::wstring();
    }
    revision = product->getId().Revision();
    return folder;
}

/// The product DU folder the manifests beside the engine folder record ("" when they
/// record none); nullopt when there is no current manifest.
std::optional<std::wstring> FindProductDUDirOfInstallRoot(const std::wstring& engineFolder,
                                                          const ResolvedID& productDUId, bool resume)
{
    const std::wstring manifestPath = GetManifestPathFromEngineDir(engineFolder, false);
    if (!PocoWrapper::File(manifestPath).isFile())
    {
        InstallLog::Info(L"No manifest under: " + manifestPath +
                         L" -- not loading product DU from install dir.");
        return std::nullopt;
    }
    return SetupPathUtil::GetProductDUDirFromManifest(engineFolder, productDUId, resume);
}

/// Of the media's product DU folder and the installed one, the folder of the newer
/// revision; the media's at the same revision, or when the installed one holds no
/// product model or there is none.
std::wstring ChooseNewerProductDUDir(const std::wstring& mediaFolder, const std::wstring& mediaRevision,
                                     const std::wstring& cacheFolder,
                                     const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    if (cacheFolder.empty())
    {
        InstallLog::Info(L"Manifest indicates product is not currently installed -- not loading product DU "
                         L"from install dir.");
        return mediaFolder;
    }
    const boost::shared_ptr<InstallModel::IProduct> product =
        modelManager->GetProductModelForFolder(cacheFolder);
    if (!product)
    {
        InstallLog::Error(cacheFolder + L" in install cache unexpectedly does not contain a product model.");
        return mediaFolder;
    }
    const std::wstring cacheRevision = product->getId().Revision();
    InstallLog::Info(L"Detected revision " + mediaRevision + L" in install media and revision " +
                     cacheRevision + L" in install cache.");
    if (CompareVersions(mediaRevision, cacheRevision) < 0)
    {
        InstallLog::Info(L"Using installed product revision.");
        return cacheFolder;
    }
    InstallLog::Info(L"Using install media revision.");
    return mediaFolder;
}

/// The product DU folder of the media (not when resuming), or the one the install
/// root's manifests record when the media have none or an older revision.
std::wstring FindNewestProductDUDir(const std::wstring& mediaBaseFolder, const std::wstring& engineFolder,
                                    const ResolvedID& productDUId,
                                    const boost::shared_ptr<IInstallModelManager>& modelManager, bool resume)
{
    std::wstring mediaRevision;
    const std::wstring mediaFolder =
        resume ? std::wstring()
               : FindProductDUDirOnMedia(mediaBaseFolder, productDUId, modelManager, mediaRevision);
    const std::optional<std::wstring> cacheFolder =
        FindProductDUDirOfInstallRoot(engineFolder, productDUId, resume);
    if (!cacheFolder)
        return mediaFolder;
    if (mediaFolder.empty())
        return *cacheFolder;
    return ChooseNewerProductDUDir(mediaFolder, mediaRevision, *cacheFolder, modelManager);
}
} // namespace

namespace SetupPathUtil
{
std::wstring GetInstalledProductDURevision(const ResolvedID& productDUId,
                                           const boost::shared_ptr<IManifestDB>& manifest)
{
    VELMORA_ASSERT(manifest);
    ManifestDURecord pattern;
    pattern.coreID = productDUId.CoreID();
    pattern.version = productDUId.Version();
    pattern.locale = productDUId.Locale();
    pattern.objectModel = productDUId.ObjectModel();
    pattern.installed = 1;
    const boost::shared_ptr<std::vector<ManifestDURecord>> foundInstalledProductDu =
        manifest->FindDURecords(pattern);
    VELMORA_ASSERT_MSG(foundInstalledProductDu->size() < 2,
                       L"More than one product DU is installed under " + productDUId.Text());
    return foundInstalledProductDu->empty() ? std::wstring() : foundInstalledProductDu->front().revision;
}

std::wstring GetProductDUDirFromManifest(const std::wstring& engineFolder, const ResolvedID& productDUId,
                                         bool resume)
{
    VELMORA_ASSERT_AS(!engineFolder.empty(), "!engineBaseDir.empty()", L"");

    const boost::shared_ptr<IManifestDB> currentManifest =
        OpenManifestIfThere(GetManifestPathFromEngineDir(engineFolder, false));
    if (!currentManifest)
        return std::wstring();

    ResumedTransaction resumed;
    if (resume && !FindResumedTransaction(currentManifest, engineFolder, productDUId, resumed))
        return std::wstring();
    const std::wstring& productRevisionFromResume = resumed.productRevision;

    const std::wstring currentRevision = LogInstalledRevision(L"main", productDUId, currentManifest);
    boost::shared_ptr<IManifestDB> manifestToUse = currentManifest;
    std::wstring revisionToUse = currentRevision;
    if (resumed.workingManifest)
    {
        const std::wstring workingRevision =
            LogInstalledRevision(L"working", productDUId, resumed.workingManifest);
        // The working manifest wins unless it names no revision or an older one.
        if (currentRevision.empty() ||
            (!workingRevision.empty() && CompareVersions(currentRevision, workingRevision) <= 0))
        {
            manifestToUse = resumed.workingManifest;
            revisionToUse = workingRevision;
        }
    }

    const boost::shared_ptr<IInstallState> currentInstallState = CurrentInstallState::GetCurrentInstallState(
        manifestToUse, engineFolder + L".." + NativeSeparatorText + L"InstallCache" + NativeSeparatorText);
    VELMORA_ASSERT(currentInstallState);
    VELMORA_ASSERT_AS(productRevisionFromResume.empty() || productRevisionFromResume == revisionToUse,
                      "productRevisionFromResume == revisionToUse",
                      L"productRevisionFromResume != revisionToUse.  productRevisionFromResume: " +
                          productRevisionFromResume + L"; revisionToUse" + revisionToUse);
    // No installed revision names no folder: a revisioned id would read "0" for it.
    if (revisionToUse.empty())
        return std::wstring();
    return currentInstallState->GetDUFolder(RevisionedID(productDUId, revisionToUse));
}

std::wstring GetCachedProductDUDir(const std::wstring& installRoot, const ResolvedID& productDUId,
                                   const std::wstring& revision)
{
    VELMORA_ASSERT_AS(!installRoot.empty(), "!installRootDir.empty()", L"");
    const std::wstring folder = installRoot + InstallCacheFolderText + productDUId.Text() +
                                NativeSeparatorText + revision + NativeSeparatorText;
    // The revision may come from a product seed; it names one folder inside the cache.
    if (!revision.empty() && !DUFolderStaysInsideRoot(RevisionedID(productDUId, revision)))
    {
        InstallLog::Error(folder + L" is not a folder of the DU cache; no product du folder.");
        return std::wstring();
    }
    if (revision.empty() || !PocoWrapper::File(folder).isDirectory())
    {
        InstallLog::Error(folder + L" is not a dir; no product du folder.");
        return std::wstring();
    }
    return folder;
}

std::wstring DetectProductDUDir(const std::wstring& installMediaBaseFolder, const std::wstring& engineFolder,
                                const std::wstring& installRoot, const ResolvedID& productDUId,
                                const boost::shared_ptr<IInstallModelManager>& modelManager,
                                const std::wstring& revision, bool resume)
{
    VELMORA_ASSERT_AS(!installMediaBaseFolder.empty(), "!installMediaBaseDir.empty()", L"");
    VELMORA_ASSERT_AS(!engineFolder.empty(), "!engineBaseDir.empty()", L"");
    VELMORA_ASSERT(modelManager);
    InstallLog::Info("Detecting product du dir...");

    const std::wstring result =
        !revision.empty()
            ? GetCachedProductDUDir(installRoot, productDUId, revision)
            : FindNewestProductDUDir(installMediaBaseFolder, engineFolder, productDUId, modelManager, resume);
    if (result.empty())
        InstallLog::Info(L"Could not detect product DU dir.");
    else
        InstallLog::Info(L"Successfully detected product DU dir at: " + result);
    return result;
}
} // namespace SetupPathUtil
