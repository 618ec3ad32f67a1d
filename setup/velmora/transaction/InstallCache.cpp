#include "velmora/transaction/InstallCache.h"

#include "InstallModelImpl/IActionRef.h"
#include "PocoWrapper/File.h"
#include "PocoWrapper/String.h"
#include "model/IDeploymentUnit.h"
#include "model/IInstallModelManager.h"
#include "model/IInstallState.h"
#include "model/IProcessedInstallState.h"
#include "model/InstallModelHelper.h"
#include "platform/InstallLog.h"
#include "platform/ServiceSlot.h"
#include "properties/IPropertyBank.h"
#include "properties/InstallData.h"
#include "properties/PropertyUtil.h"
#include "properties/SetupCoreDU.h"
#include "properties/StringFormatter.h"
#include "setuplib/Assert.h"
#include "setuplib/AtomicFolderReplace.h"
#include "setuplib/DurableFile.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/FolderRemoval.h"
#include "setuplib/IProgressMonitor.h"
#include "setuplib/ScopedTimer.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "setuplib/SubProgressMonitor.h"
#include "velmora/manifest/CurrentInstallState.h"
#include "velmora/transaction/IDUVisitor.h"
#include "velmora/transaction/detail/InstallCacheImpl.h"
#include "velmora/transaction/detail/InstallCacheUtil.h"
#include "velmora/transaction/detail/PruneDUVisitor.h"
#include "velmora/transaction/detail/RemoveDUBundleVisitor.h"

#include <boost/make_shared.hpp>
#include <string>
#include <utility>
#include <vector>

namespace
{
/// The process's own cache, made on first need, unless a test put another in place.
Platform::ServiceSlot<boost::shared_ptr<InstallCache>>& InstanceSlot()
{
    static Platform::ServiceSlot<boost::shared_ptr<InstallCache>> slot(InstallCache::Create());
    return slot;
}

/// True when one of the actions has a "guid" argument (name compared ignoring case) with
/// a value.
bool NamesAGuid(const std::vector<boost::shared_ptr<InstallModel::IActionRef>>& uninstallActions)
{
    for (const auto& action : uninstallActions)
        for (const auto& arg : *action->GetArgs())
            if (PocoWrapper::icompare(*arg->GetName(), L"guid") == 0 && !arg->GetValue()->empty())
                return true;
    return false;
}
} // namespace

boost::shared_ptr<InstallCache> InstallCache::GetInstance()
{
    return InstanceSlot().Get();
}

boost::shared_ptr<InstallCache> InstallCache::SetInstance(const boost::shared_ptr<InstallCache>& cache)
{
    return InstanceSlot().Set(cache);
}

boost::shared_ptr<InstallCache> InstallCache::Create(const boost::shared_ptr<Impl>& impl)
{
    return boost::shared_ptr<InstallCache>(new InstallCache(impl ? impl : boost::make_shared<Impl>()));
}

InstallCache::InstallCache(const boost::shared_ptr<Impl>& impl) : m_impl(impl)
{
}

InstallCache::~InstallCache() = default;

bool InstallCache::InitializeCachePath(const std::wstring& installRootDir)
{
    return m_impl->InitializeCachePath(installRootDir);
}

bool InstallCache::CacheDUs(const boost::shared_ptr<IInstallState>& targetInstallState,
                            const boost::shared_ptr<IProgressMonitor>& monitor,
                            const boost::shared_ptr<InstallData>& installData)
{
    return m_impl->CacheDUs(targetInstallState, monitor, installData);
}

bool InstallCache::CheckForMissingDUBundles(
    const boost::shared_ptr<std::set<RevisionedID>>& dusToInstall,
    const boost::shared_ptr<IProcessedInstallState>& targetInstallState,
    const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    return m_impl->CheckForMissingDUBundles(dusToInstall, targetInstallState, modelManager);
}

bool InstallCache::PruneDUs(const boost::shared_ptr<IInstallState>& targetInstallState,
                            const std::set<RevisionedID>& keep,
                            const boost::shared_ptr<IProgressMonitor>& monitor,
                            const boost::shared_ptr<IStringResolver>& stringResolver)
{
    return m_impl->PruneDUs(targetInstallState, keep, monitor, stringResolver);
}

bool InstallCache::ApplyDUCachingPolicy(const boost::shared_ptr<IInstallState>& installState,
                                        const boost::shared_ptr<IProgressMonitor>& monitor,
                                        const boost::shared_ptr<InstallData>& installData,
                                        const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    return m_impl->ApplyDUCachingPolicy(installState, monitor, installData, modelManager);
}

bool InstallCache::VisitDUFolders(const boost::shared_ptr<IDUVisitor>& visitor,
                                  const boost::shared_ptr<IProgressMonitor>& monitor)
{
    return m_impl->VisitDUFolders(visitor, monitor);
}

boost::shared_ptr<std::set<RevisionedID>> CollectInstallStateDUs(
    const boost::shared_ptr<IInstallState>& installState)
{
    auto dus = boost::make_shared<std::set<RevisionedID>>();
    for (const auto& entries :
         {installState->GetEnabledInstallEntries(), installState->GetDisabledInstallEntries()})
    {
        for (const InstallEntry& entry : *entries)
        {
            const auto entryDUs = installState->GetDUsForInstallEntry(entry.GetId());
            dus->insert(entryDUs->begin(), entryDUs->end());
        }
    }
    return dus;
}

InstallCache::Impl::Impl() = default;

InstallCache::Impl::~Impl() = default;

void InstallCache::Impl::CheckInvariants() const
{
    VELMORA_ASSERT_MSG(m_installRoot.empty() == m_cacheRoot.empty(),
                       L"the install root and the cache root are set together");
    VELMORA_ASSERT_MSG(m_installRoot.empty() || HasTrailingBackslash(m_installRoot),
                       L"the install root ends with a separator: " + m_installRoot);
    VELMORA_ASSERT_MSG(m_installRoot.empty() || m_cacheRoot == GetInstallCacheFolder(m_installRoot),
                       L"the cache root lies in the install root: " + m_cacheRoot);
}

bool InstallCache::Impl::InitializeCachePath(const std::wstring& installRootDir)
{
    VELMORA_ASSERT_AS(!installRootDir.empty(), "!installRootDir.empty ()", L"");
    // The scratch folder is appended to the root without a separator of its own: a root
    // written without one would put it beside the root instead of inside.
    m_installRoot = AddTrailingBackslash(installRootDir);
    m_cacheRoot = GetInstallCacheFolder(m_installRoot);
    VELMORA_CHECK_INVARIANTS(*this);

    // A cache root made here is flushed into the folder that holds it (and each folder
    // made on the way into its own): the revisions cached in it later are flushed into
    // it, and a system crash must not lose the root with them. A file in the cache
    // root's place is no cache root.
    PocoWrapper::File cacheRoot(m_cacheRoot);
    if (cacheRoot.isDirectory() ||
        (DurableFile::MakeFolders(ToUtf8String(m_cacheRoot), 0755) == 0 && cacheRoot.isDirectory()))
    {
        InstallLog::Debug(L"Cache: cache root dir is: " + m_cacheRoot);
        ClearScratchFolder();
        return true;
    }
    InstallLog::Error(L"Cache: could not create cache root dir: " + m_cacheRoot);
    return false;
}

// Between runs the scratch folder holds nothing: a copy is staged there, then renamed into
// the cache or removed, and a pruned revision is renamed there, then removed. What a run
// cut off between those steps left, or could not remove, is never read; the run that next
// holds the root's lock (the only one that may use the scratch folder) removes it here,
// before it stages anything, and pruning tries once more what it could not delete. Only the folder's own
// entries go, read-only parts of a copy included: a scratch folder that is a soft link is left alone, and an
// entry that is one goes itself, never what it points to.
void InstallCache::Impl::ClearScratchFolder() const
{
    const std::wstring scratch = GetInstallDataTempFolder(m_installRoot);
    if (GetCacheEntryKind(scratch) != CacheEntryKind::Folder)
        return;
    std::vector<std::wstring> names;
    PocoWrapper::File(scratch).list(names);
    for (const std::wstring& name : names)
    {
        InstallLog::Info(L"Cache: removing what is left in the scratch folder: " + scratch + name);
        const TempFolderGuard leftover(scratch + name);
    }
}

std::wstring InstallCache::Impl::GetCachedDUFolder(const RevisionedID& duId) const
{
    // An empty ResolvedID or revision would name the cache root or a DU folder of all
    // revisions; the other ids refused would name a folder outside the cache.
    const std::wstring resolvedId = duId.GetResolvedID().Text();
    const std::wstring revision = duId.Revision();
    if (!DUFolderStaysInsideRoot(duId) || resolvedId.empty() || revision.empty())
        return std::wstring();
    return m_cacheRoot + resolvedId + NativeSeparatorText + revision + NativeSeparatorText;
}

bool InstallCache::Impl::VisitDUFolders(const boost::shared_ptr<IDUVisitor>& visitor,
                                        const boost::shared_ptr<IProgressMonitor>& monitor)
{
    if (m_cacheRoot.empty())
    {
        InstallLog::Error(L"InstallCache: VisitDUFolders - cache location not initialized");
        return false;
    }
    if (!PocoWrapper::File(m_cacheRoot).isDirectory())
    {
        InstallLog::Error(L"InstallCache: VisitDUFolders - directory not found: " + m_cacheRoot);
        return false;
    }

    std::vector<std::wstring> duNames;
    PocoWrapper::File(m_cacheRoot).list(duNames);
    const boost::shared_ptr<SubProgressMonitor> subMonitor =
        CreateSubProgressMonitor(monitor, L"", static_cast<int>(duNames.size()));
    for (const std::wstring& duName : duNames)
    {
        const std::wstring duPath = m_cacheRoot + duName + NativeSeparatorText;
        // A soft link is not a folder of the cache: what it points to lies elsewhere.
        if (GetCacheEntryKind(duPath) != CacheEntryKind::Folder)
        {
            InstallLog::Error(L"InstallCache: Expecting this to be a directory in the cache: " + duPath);
            continue;
        }
        const ResolvedID duId(duName);
        const PocoWrapper::File duFolder(duPath);
        std::vector<std::wstring> revisionNames;
        duFolder.list(revisionNames);
        for (const std::wstring& revisionName : revisionNames)
        {
            const std::wstring revisionPath = duPath + revisionName + NativeSeparatorText;
            if (GetCacheEntryKind(revisionPath) != CacheEntryKind::Folder)
            {
                InstallLog::Error(L"InstallCache: Expecting this to be a directory in the cache: " +
                                  revisionPath);
                continue;
            }
            visitor->VisitRevisionFolder(RevisionedID(duId, revisionName), PocoWrapper::File(revisionPath),
                                         monitor);
        }
        subMonitor->worked(1);
        subMonitor->setSubtaskName(L"");
        visitor->FinishDUFolder(duId, duFolder, monitor);
    }
    return true;
}

// Durable steps: the DUs not yet cached are copied into revision folders that do not exist,
// as one FolderCopyBatch (setuplib/AtomicFolderReplace.cpp argues its steps), so that the flushes
// of every copy are made together, and those of every rename, instead of one after another
// per DU; each is of a file or folder of the cache's own, never of the whole file system:
//
//   step                                on disk afterwards       a crash right here leaves
//   1. copy each DU into scratch         no new revision folder   no new revision folder;
//                                                                copies in scratch
//   2. flush each file and folder of     the same, copies durable the same
//      every copy
//   3. rename each copy into place       each whole revision      some of the revisions
//      (its DU's folder made first)                              renamed so far, whole
//                                                                (flushed in 2)
//   4. flush the folders the renames     the same, durable        every revision, whole
//      changed and those holding new
//      ones
//
// A revision folder in the cache is therefore always a whole copy, which is why the next
// run may trust one it finds ("already cached"); a copy left in the scratch folder is never
// read and goes with the install data. A failed step is rolled back and retried by the
// batch itself. After a failure or a cancel the DUs copied so far are still put in place,
// and the next run's CacheDUs finds them cached.
bool InstallCache::Impl::CacheDUs(const boost::shared_ptr<IInstallState>& targetInstallState,
                                  const boost::shared_ptr<IProgressMonitor>& monitor,
                                  const boost::shared_ptr<InstallData>& installData)
{
    VELMORA_ASSERT(targetInstallState);
    InstallLog::Debug(std::string("** CACHING DUs..."));
    if (m_cacheRoot.empty())
    {
        InstallLog::Error(L"InstallCache: CacheDUs - cache location not initialized");
        return false;
    }
    if (!PocoWrapper::File(m_cacheRoot).isDirectory())
    {
        InstallLog::Error(L"InstallCache: CacheDUs - directory not found: " + m_cacheRoot);
        return false;
    }

    const std::wstring scratch = GetInstallDataTempFolder(m_installRoot);
    const boost::shared_ptr<std::set<RevisionedID>> dus = CollectInstallStateDUs(targetInstallState);
    const boost::shared_ptr<IStringResolver> stringResolver =
        installData ? installData->GetStringResolver() : boost::shared_ptr<IStringResolver>();
    const boost::shared_ptr<SubProgressMonitor> subMonitor = CreateSubProgressMonitor(
        monitor, TranslateId(stringResolver, L"", L"framework.CachingDUs"), static_cast<int>(dus->size()));

    bool result = true;
    FolderCopyBatch copies(scratch);
    std::vector<std::pair<std::wstring, std::wstring>> staged; // (source, target), as the batch holds them
    for (const RevisionedID& du : *dus)
    {
        const std::wstring target = GetCachedDUFolder(du);
        if (target.empty())
        {
            InstallLog::Error(L"Cache: DU id cannot name a cache folder: " + du.w_str());
            result = false;
            break;
        }
        const std::wstring source = targetInstallState->GetDUFolder(du);
        if (source.empty() || !PocoWrapper::File(source).isDirectory())
        {
            InstallLog::Error(L"Cache: CacheDUs - source directory not found: " + source);
            result = false;
            break;
        }
        if (monitor->isCanceled())
        {
            InstallLog::Info(L"Cache: CacheDUs - cancel detected.  Caching aborted.");
            break;
        }

        // The copy is renamed into the DU's folder of the cache: were that a soft link,
        // the copy would land wherever it points.
        const std::wstring duFolder = m_cacheRoot + du.GetResolvedID().Text();
        const CacheEntryKind duFolderKind = GetCacheEntryKind(duFolder);
        if (duFolderKind != CacheEntryKind::Folder && duFolderKind != CacheEntryKind::Missing)
        {
            InstallLog::Error(L"Cache: CacheDUs - not a folder in the cache: " + duFolder);
            result = false;
            break;
        }

        if (GetCacheEntryKind(target) == CacheEntryKind::Folder)
        {
            InstallLog::Info(L"Cache: CacheDUs - du already cached in " + target);
        }
        else
        {
            subMonitor->setSubtaskName(du.w_str());
            InstallLog::Debug(L"Cache: copying files from: " + source);
            if (!copies.Stage(source, target))
            {
                InstallLog::Error(L"Cache: error copying files to cache from: " + source + L" to: " + target);
                result = false;
                break;
            }
            staged.emplace_back(source, target);
        }
        subMonitor->worked(1);
        subMonitor->setSubtaskName(L"");
    }

    const std::vector<bool> placed = copies.Publish();
    for (std::size_t i = 0; i < staged.size(); ++i)
    {
        if (placed[i])
        {
            InstallLog::Debug(L"Cache: DU files cached in: " + staged[i].second);
        }
        else
        {
            InstallLog::Error(L"Cache: error copying files to cache from: " + staged[i].first + L" to: " +
                              staged[i].second);
            result = false;
        }
    }
    return result;
}

bool InstallCache::Impl::CheckForMissingDUBundles(
    const boost::shared_ptr<std::set<RevisionedID>>& dusToInstall,
    const boost::shared_ptr<IProcessedInstallState>& targetInstallState,
    const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    if (!dusToInstall || dusToInstall->empty())
        return true;
    InstallLog::Info(L"Checking install DUs for DU bundles.");
    const ScopedTimer timer(L"DU bundle checking");

    for (const RevisionedID& du : *dusToInstall)
    {
        const std::wstring targetInstallDUFolder = targetInstallState->GetDUFolder(du);
        VELMORA_ASSERT_MSG(!targetInstallDUFolder.empty(),
                           L"Couldn't get DU folder for target DU: " + du.w_str());
        const boost::shared_ptr<InstallModel::IDeploymentUnit> targetInstallDU =
            modelManager->GetDUModelForFolder(targetInstallDUFolder, true);
        VELMORA_ASSERT_MSG(targetInstallDU,
                           L"No deployment unit could be parsed from cache folder: " + targetInstallDUFolder);

        const boost::shared_ptr<InstallModel::IAFData> content = targetInstallDU->getAFData();
        for (const auto& installAction :
             FindRootSequenceActions(content->GetInstallRootSequence(), L"InstallDUBundle"))
        {
            const DUBundlePath bundle = GetDUBundlePath(
                *installAction, targetInstallDUFolder,
                L"Multiple properties found, but can't use property resolver while checking DU bundles.  "
                L"Skipping checking for: ");
            if (bundle.skipped || PocoWrapper::File(bundle.path).exists())
                continue;

            InstallLog::Error(L"Missing DU bundle file: " + bundle.path);
            if (NamesAGuid(
                    FindRootSequenceActions(content->GetUninstallRootSequence(), L"UninstallDUBundle")))
            {
                InstallLog::Error(L"This should only happen if there was an error creating this deployment "
                                  L"unit, or when the caching policy is not to cache all bundles.");
                InstallLog::Error(L"(The latter situation cannot currently be handled by the velmora...)");
                // An uninstall that names its package needs the bundle: the transaction
                // cannot go on without it, and nothing has been changed yet.
                InstallLog::Error(L"Missing DU bundle file: " + bundle.path + L" (DU " + du.w_str() +
                                  L"); the transaction does not run.");
                return false;
            }
            InstallLog::Error(
                std::wstring(L"InstallDUBundle action detected with empty/missing target argument '") +
                L"guid" + L"'.");
            InstallLog::Error(L"Skipping assert/check for improperly constructed DU.");
        }
    }
    return true;
}

bool InstallCache::Impl::PruneDUs(const boost::shared_ptr<IInstallState>& targetInstallState,
                                  const std::set<RevisionedID>& keep,
                                  const boost::shared_ptr<IProgressMonitor>& monitor,
                                  const boost::shared_ptr<IStringResolver>& stringResolver)
{
    VELMORA_ASSERT(targetInstallState);
    InstallLog::Debug(std::string("** UNCACHING DUs..."));
    const boost::shared_ptr<std::set<RevisionedID>> neededDUs = CollectInstallStateDUs(targetInstallState);
    const std::wstring scratch = GetInstallDataTempFolder(m_installRoot);
    const bool visited = VisitDUFolders(
        boost::make_shared<PruneDUVisitor>(neededDUs, keep, scratch,
                                           TranslateId(stringResolver, L"", L"framework.UncachingDUs")),
        monitor);
    // A pruned revision whose deletion in the scratch folder failed is tried once more.
    ClearScratchFolder();
    return visited;
}

bool InstallCache::Impl::ApplyDUCachingPolicy(const boost::shared_ptr<IInstallState>&,
                                              const boost::shared_ptr<IProgressMonitor>& monitor,
                                              const boost::shared_ptr<InstallData>& installData,
                                              const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    VELMORA_ASSERT(installData);
    const std::wstring policy =
        installData->GetPropBank()->getValue(GetSetupCorePropertyId(L"DUCachingPolicy"));
    InstallLog::Info(L"Applying DUCachingPolicy: " + policy);
    const ScopedTimer timer(L"InstallCache::ApplyDUCachingPolicy()");
    monitor->setTaskName(
        TranslateId(installData->GetStringResolver(), L"", L"framework.ApplyDUCachingPolicy"));

    bool result = true;
    std::vector<std::wstring> elements;
    // Nothing is trimmed: " removedubundles" is another key than "removedubundles".
    SplitString(policy, elements, L";");
    std::set<std::wstring> seenKeys;
    const boost::shared_ptr<SubProgressMonitor> subMonitor =
        CreateSubProgressMonitor(monitor, L"", 10 * static_cast<int>(elements.size()));
    for (const std::wstring& element : elements)
    {
        InstallLog::Info(L"ApplyDUCachingPolicy(): processing policy element: " + element);
        const boost::shared_ptr<SubProgressMonitor> childMonitor = subMonitor->createSubMonitor(10);
        const std::size_t equals = element.find(L'=');
        if (equals == std::wstring::npos || equals + 1 == element.size())
        {
            InstallLog::Error(L"ApplyDUCachingPolicy(): Invalid syntax for policy element: " + element +
                              L" - expecting <key>=<value>");
            continue;
        }
        const std::wstring key = PocoWrapper::toLower(element.substr(0, equals));
        const std::wstring value = PocoWrapper::toLower(element.substr(equals + 1));
        if (!seenKeys.insert(key).second)
        {
            InstallLog::Error(L"ApplyDUCachingPolicy(): Duplicate policy element key: " + key +
                              L" - ignoring all elements except for the first.");
            continue;
        }
        if (key == L"removedubundles")
        {
            if (PocoWrapper::icompare(value, L"all") == 0)
            {
                const bool walked =
                    VisitDUFolders(boost::make_shared<RemoveDUBundleVisitor>(modelManager), childMonitor);
                result = result && walked;
            }
            else if (value != L"none")
            {
                InstallLog::Error(L"ApplyDUCachingPolicy(): Unrecognized value for policy element key '" +
                                  key + L"' : '" + value + L"'");
            }
        }
        else
        {
            InstallLog::Error(L"ApplyDUCachingPolicy(): Unrecognized policy element key: " + key +
                              L" - ignoring.");
        }
        childMonitor->completeTask();
    }
    return result;
}
