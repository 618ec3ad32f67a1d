#include "velmora/main/CachedDUFolders.h"

#include "PocoWrapper/File.h"
#include "model/IDeploymentUnit.h"
#include "model/IInstallModelManager.h"
#include "model/IProcessedInstallState.h"
#include "model/IProduct.h"
#include "platform/InstallLog.h"
#include "properties/InstallData.h"
#include "setuplib/AtomicFolderReplace.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/FileSystemUtils.h"
#include "setuplib/StringUtils.h"
#include "velmora/main/DriverRunState.h"
#include "velmora/main/InstallRootDecisions.h"
#include "velmora/states/LangPackUtil.h"

#include <exception>
#include <set>
#include <string>
#include <vector>

namespace
{
const wchar_t* const DUSeedFileName = L"seed.xml";
const wchar_t* const ProductSeedName = L"product.seed.xml";

/// The revision of the DU or product model the folder holds; "" when it holds none the
/// run can read, with the reason. A folder read well stays known to the model manager, as
/// its later readers read it; one that could not be read is forgotten, so that it is read
/// afresh once it was copied again.
std::wstring RevisionInFolder(IInstallModelManager& models, const std::wstring& folder, std::wstring& reason)
{
    std::wstring revision;
    if (!PocoWrapper::File(folder).isDirectory())
        reason = L"no such folder";
    else if (PocoWrapper::File(folder + DUSeedFileName).isFile())
    {
        if (const boost::shared_ptr<InstallModel::IDeploymentUnit> du =
                models.GetDUModelForFolder(folder, true))
            revision = du->getId().Revision();
        else
            reason = std::wstring(DUSeedFileName) + L" cannot be read";
    }
    else if (PocoWrapper::File(folder + ProductSeedName).isFile())
    {
        try
        {
            if (const boost::shared_ptr<InstallModel::IProduct> product =
                    models.GetProductModelForFolder(folder))
                revision = product->getId().Revision();
            else
                reason = std::wstring(ProductSeedName) + L" cannot be read";
        }
        catch (const std::exception&)
        {
            reason = std::wstring(ProductSeedName) + L" cannot be read";
        }
    }
    else
        reason = L"it holds no seed";
    if (revision.empty())
        models.EraseFolderMapping(folder);
    return revision;
}

/// The DU's folder on the media the run was started from; "" when they hold none.
std::wstring MediaFolderOf(const std::wstring& media, const RevisionedID& du)
{
    const std::wstring locale = du.Locale() == L"core" ? std::wstring() : du.Locale();
    const std::wstring folder =
        AddTrailingBackslash(LangPackUtil::GetDUsRootFolder(locale, media) + du.GetResolvedID().Text());
    return PocoWrapper::File(folder).isDirectory() ? folder : std::wstring();
}
} // namespace

PhaseResult CheckCachedDUFolders(DriverRunState& state)
{
    if (!state.manifest || state.ResumesTransaction() || !state.currentState)
        return PhaseResult::GoOn();
    const std::wstring root = AddTrailingBackslash(state.installRoot);
    const std::wstring media = AddTrailingBackslash(state.settled.installData->GetBootstrapperFolder());
    const bool fromMedia = !SameFolder(media, root);
    IInstallModelManager& models = *state.settled.modelManager;

    const boost::shared_ptr<std::set<RevisionedID>> installed = state.currentState->GetRevisionedDUIds();
    std::vector<std::wstring> unusable;
    for (const RevisionedID& du : *installed)
    {
        const std::wstring cached = state.currentState->GetDUFolder(du);
        std::wstring reason;
        // Which revision the seed says is not asked: a patch's variant may lie over it.
        if (cached.empty() || !RevisionInFolder(models, cached, reason).empty())
            continue;
        const std::wstring mediaFolder = fromMedia ? MediaFolderOf(media, du) : std::wstring();
        std::wstring mediaReason;
        if (!mediaFolder.empty() && RevisionInFolder(models, mediaFolder, mediaReason) == du.Revision())
        {
            InstallLog::Warn(L"The DU cache of " + root + L" holds no usable folder of DU " + du.w_str() +
                             L" (" + cached + L": " + reason + L"); copying it again from the media: " +
                             mediaFolder);
            std::wstring again;
            const bool copied = CopyOrReplaceAtomic(mediaFolder, cached, GetInstallDataTempFolder(root));
            models.EraseFolderMapping(cached);
            if (copied && !RevisionInFolder(models, cached, again).empty())
                continue;
            reason = L"it could not be copied again from the media";
        }
        InstallLog::Error(L"The DU cache of " + root + L" holds no usable folder of DU " + du.w_str() +
                          L" (" + cached + L": " + reason + L").");
        unusable.push_back(du.w_str());
    }
    if (unusable.empty())
        return PhaseResult::GoOn();

    const std::wstring product = state.Product()->getId().GetResolvedID().w_str();
    InstallLog::Error(
        L"This run cannot remove or change the DUs without their folders, and changed nothing.");
    if (fromMedia)
        InstallLog::Error(
            L"The media in " + media + L" do not hold them at the installed revisions: run setup -repair " +
            product + L" InstallDir=" + root + L" from installation media that hold them to put them back.");
    else
        InstallLog::Error(L"Run setup -repair " + product + L" InstallDir=" + root +
                          L" from the product's installation media to put them back into the DU cache.");
    return PhaseResult::EndWith(EngineExitCode::Failed);
}
