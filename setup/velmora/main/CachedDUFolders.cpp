#include "velmora/main/CachedDUFolders.h"

#include "PocoWrapper/File.h"
#include "model/IDeploymentUnit.h"
#include "model/IInstallModelManager.h"
#include "model/IProcessedInstallState.h"
#include "model/IProduct.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "properties/IPropertyBank.h"
#include "properties/InstallData.h"
#include "properties/SetupCoreDU.h"
#include "setuplib/AtomicFolderReplace.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "velmora/main/DriverRunState.h"
#include "velmora/main/InstallRootDecisions.h"
#include "velmora/states/LangPackUtil.h"
#include "velmora/transaction/DUBundleFiles.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
const wchar_t* const DUSeedFileName = L"seed.xml";
const wchar_t* const ProductSeedName = L"product.seed.xml";
/// How much of two files is compared at once.
const std::size_t ComparedBlockSize = 1 << 16;

/// What a DU folder's seed says of the DU it holds.
struct FolderModel
{
    /// "" when the folder holds no model the run can read.
    std::wstring revision;
    /// The variant a patch raises over the same revision.
    std::wstring variant;
    /// The DU's model; null for a product's folder.
    boost::shared_ptr<InstallModel::IDeploymentUnit> du;
};

/// True when the folder can be opened and listed; else false with the reason.
bool CanBeListed(const std::wstring& folder, std::wstring& reason)
{
    const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
    Platform::ScopedDescriptor fd(*fileSystem, fileSystem->Open(AT_FDCWD, ToUtf8String(folder).c_str(),
                                                                O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    std::vector<std::string> names;
    if (fd.get() >= 0 && fileSystem->List(fd.get(), names) == 0)
        return true;
    reason = L"it cannot be read: " + ToWideString(std::strerror(errno));
    return false;
}

/// The DU or product model the folder holds; an empty revision when it holds none the
/// run can read, with the reason. A folder read well stays known to the model manager, as
/// its later readers read it; one that could not be read is forgotten, so that it is read
/// afresh once it was copied again.
FolderModel ModelInFolder(IInstallModelManager& models, const std::wstring& folder, std::wstring& reason)
{
    FolderModel model;
    if (!PocoWrapper::File(folder).isDirectory())
        reason = L"no such folder";
    else if (!CanBeListed(folder, reason))
    {
    }
    else if (PocoWrapper::File(folder + DUSeedFileName).isFile())
    {
        if (const boost::shared_ptr<InstallModel::IDeploymentUnit> du =
                models.GetDUModelForFolder(folder, true))
            model = FolderModel{du->getId().Revision(), du->getVariant(), du};
        else
            reason = std::wstring(DUSeedFileName) + L" cannot be read";
    }
    else if (PocoWrapper::File(folder + ProductSeedName).isFile())
    {
        try
        {
            if (const boost::shared_ptr<InstallModel::IProduct> product =
                    models.GetProductModelForFolder(folder))
                model = FolderModel{product->getId().Revision(), product->getVariant(), nullptr};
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
    if (model.revision.empty())
        models.EraseFolderMapping(folder);
    return model;
}

/// The entry at the path, its last name not followed; false with errno set.
bool StatusOf(const std::wstring& path, struct stat& status)
{
    return Platform::GetFileSystem()->Status(AT_FDCWD, ToUtf8String(path).c_str(), status,
                                             AT_SYMLINK_NOFOLLOW) == 0;
}

/// True when the two regular files hold the same bytes (their sizes are the same).
bool SameContent(const std::wstring& first, const std::wstring& second)
{
    const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW;
    Platform::ScopedDescriptor one(*fileSystem,
                                   fileSystem->Open(AT_FDCWD, ToUtf8String(first).c_str(), flags, 0));
    Platform::ScopedDescriptor two(*fileSystem,
                                   fileSystem->Open(AT_FDCWD, ToUtf8String(second).c_str(), flags, 0));
    if (one.get() < 0 || two.get() < 0)
        return false;
    std::vector<char> left(ComparedBlockSize);
    std::vector<char> right(ComparedBlockSize);
    for (;;)
    {
        const ssize_t count = fileSystem->Read(one.get(), left.data(), left.size());
        if (count < 0)
            return false;
        std::size_t got = 0;
        while (got < static_cast<std::size_t>(count))
        {
            const ssize_t more =
                fileSystem->Read(two.get(), right.data() + got, static_cast<std::size_t>(count) - got);
            if (more <= 0)
                return false;
            got += static_cast<std::size_t>(more);
        }
        if (count == 0)
        {
            char extra = 0;
            return fileSystem->Read(two.get(), &extra, 1) == 0;
        }
        if (std::memcmp(left.data(), right.data(), got) != 0)
            return false;
    }
}

/// Where the cached folder of a DU differs from the media's folder of it: "" when every
/// folder, file and soft link below the media's (named relative to it) is in the cached
/// one, files with the same bytes and soft links with the same text, each belonging to
/// this user or root and, where the media's is not, writable by its owner only; else the
/// first difference. What the cached folder holds besides (a file the caching policy or the DU
/// left there) is no difference, and neither is an entry of `leftOut` that the cached
/// folder lacks (a DU bundle the caching policy deletes): such entries are added to
/// `missing`, and the comparison goes on.
std::wstring WhereCachedFolderDiffers(const std::wstring& media, const std::wstring& cached,
                                      const std::wstring& relative, const std::set<std::wstring>& leftOut,
                                      std::vector<std::wstring>& missing)
{
    std::vector<std::wstring> names;
    if (!PocoWrapper::File(JoinPath(media, relative)).list(names))
        return (relative.empty() ? media : JoinPath(media, relative)) + L" cannot be read on the media";
    for (const std::wstring& name : names)
    {
        const std::wstring entry = relative.empty() ? name : JoinPath(relative, name);
        struct stat source = {};
        struct stat copy = {};
        if (!StatusOf(JoinPath(media, entry), source))
            return entry + L" cannot be read on the media";
        if (!StatusOf(JoinPath(cached, entry), copy))
        {
            if (errno != ENOENT || leftOut.count(entry) == 0)
                return entry + L" is missing";
            missing.push_back(entry);
            continue;
        }
        if ((source.st_mode & S_IFMT) != (copy.st_mode & S_IFMT))
            return entry + L" is another kind of entry than the media's";
        // The plug-ins the DU's sequences load from it run only where no other user may
        // have chosen them (LoadLibraryFunction).
        if (copy.st_uid != geteuid() && copy.st_uid != 0)
            return entry + L" belongs to user " + std::to_wstring(copy.st_uid) +
                   L", neither this user nor root";
        if (!S_ISLNK(copy.st_mode) && (copy.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
            (source.st_mode & (S_IWGRP | S_IWOTH)) == 0)
            return entry + L" is writable by its group or by others";
        if (S_ISDIR(source.st_mode))
        {
            const std::wstring below = WhereCachedFolderDiffers(media, cached, entry, leftOut, missing);
            if (!below.empty())
                return below;
        }
        else if (S_ISLNK(source.st_mode))
        {
            char text[2][4096];
            const ssize_t lengths[2] = {
                Platform::GetFileSystem()->ReadLink(AT_FDCWD, ToUtf8String(JoinPath(media, entry)).c_str(),
                                                    text[0], sizeof text[0]),
                Platform::GetFileSystem()->ReadLink(AT_FDCWD, ToUtf8String(JoinPath(cached, entry)).c_str(),
                                                    text[1], sizeof text[1])};
            if (lengths[0] < 0 || lengths[0] != lengths[1] ||
                std::memcmp(text[0], text[1], static_cast<std::size_t>(lengths[0])) != 0)
                return entry + L" differs from the media's";
        }
        else if (S_ISREG(source.st_mode))
        {
            if (source.st_size != copy.st_size)
                return entry + L" is not the size of the media's";
            if (!SameContent(JoinPath(media, entry), JoinPath(cached, entry)))
                return entry + L" differs from the media's";
        }
    }
    return std::wstring();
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
    // A repair from the media mends the DU cache too: a cached folder that differs from
    // the media's of the same revision would repair the product from what it holds.
    const bool comparesWithMedia = fromMedia && state.installMode == InstallMode::Repair;
    IInstallModelManager& models = *state.settled.modelManager;
    // Under a caching policy that deletes the DU bundles, a cached folder without them is
    // what the cache should hold. The policy is the one this run applies at its end.
    const bool policyRemovesBundles =
        comparesWithMedia && CachingPolicyRemovesDUBundles(state.settled.installData->GetPropBank()->getValue(
                                 GetSetupCorePropertyId(L"DUCachingPolicy")));

    const boost::shared_ptr<std::set<RevisionedID>> installed = state.currentState->GetRevisionedDUIds();
    std::vector<std::wstring> unusable;
    bool mediaLackSome = false;
    for (const RevisionedID& du : *installed)
    {
        const std::wstring cached = state.currentState->GetDUFolder(du);
        if (cached.empty())
            continue;
        std::wstring reason;
        // Which revision the seed says is not asked: a patch's variant may lie over it.
        const FolderModel inCache = ModelInFolder(models, cached, reason);
        if (!inCache.revision.empty() && !comparesWithMedia)
            continue;
        const std::wstring mediaFolder = fromMedia ? MediaFolderOf(media, du) : std::wstring();
        std::wstring mediaReason;
        const FolderModel onMedia =
            mediaFolder.empty() ? FolderModel() : ModelInFolder(models, mediaFolder, mediaReason);
        const bool mediaHoldIt = !onMedia.revision.empty() && onMedia.revision == du.Revision();
        if (!inCache.revision.empty())
        {
            // A patch's variant of the DU lies over the media's: it is not compared.
            if (!mediaHoldIt || inCache.variant != onMedia.variant)
                continue;
            const std::set<std::wstring> leftOut = policyRemovesBundles && onMedia.du
                                                       ? DUBundleEntries(*onMedia.du, mediaFolder)
                                                       : std::set<std::wstring>();
            std::vector<std::wstring> removedByPolicy;
            reason = WhereCachedFolderDiffers(mediaFolder, cached, std::wstring(), leftOut, removedByPolicy);
            if (reason.empty() && removedByPolicy.empty())
                continue;
            // A difference from the media is no damage: the media may have been built again
            // at the same revision. A bundle the policy deleted is none at all, but the
            // repair installs the DU from it.
            if (!reason.empty())
                InstallLog::Warn(L"The DU cache of " + root + L" holds a folder of DU " + du.w_str() +
                                 L" that differs from the media's at the same revision (" + cached + L": " +
                                 reason + L"); copying it again from the media: " + mediaFolder);
            else
                InstallLog::Info(
                    L"The caching policy deleted the DU bundle " + removedByPolicy.front() + L" of DU " +
                    du.w_str() + L" from the DU cache of " + root +
                    L"; the repair installs from it: copying the DU's folder again from the media: " +
                    mediaFolder);
        }
        else if (mediaHoldIt)
        {
            InstallLog::Warn(L"The DU cache of " + root + L" holds no usable folder of DU " + du.w_str() +
                             L" (" + cached + L": " + reason + L"); copying it again from the media: " +
                             mediaFolder);
        }
        if (mediaHoldIt)
        {
            std::wstring again;
            const bool copied = CopyOrReplaceAtomic(mediaFolder, cached, GetInstallDataTempFolder(root));
            models.EraseFolderMapping(cached);
            if (copied && !ModelInFolder(models, cached, again).revision.empty())
                continue;
            reason = L"it could not be copied again from the media";
        }
        else
            mediaLackSome = true;
        InstallLog::Error(L"The DU cache of " + root + L" holds no usable folder of DU " + du.w_str() +
                          L" (" + cached + L": " + reason + L").");
        unusable.push_back(du.w_str());
    }
    if (unusable.empty())
        return PhaseResult::GoOn();

    const std::wstring product = state.Product()->getId().GetResolvedID().w_str();
    InstallLog::Error(
        L"This run cannot remove or change the DUs without their folders, and changed nothing.");
    if (fromMedia && mediaLackSome)
        InstallLog::Error(
            L"The media in " + media + L" do not hold them at the installed revisions: run setup -repair " +
            product + L" InstallDir=" + root + L" from installation media that hold them to put them back.");
    else if (fromMedia)
        InstallLog::Error(L"Their folders could not be copied again from the media in " + media +
                          L" (the lines above say why): run setup -repair " + product + L" InstallDir=" +
                          root + L" from the media again once that is mended.");
    else
        InstallLog::Error(L"Run setup -repair " + product + L" InstallDir=" + root +
                          L" from the product's installation media to put them back into the DU cache.");
    return PhaseResult::EndWith(EngineExitCode::Failed);
}
