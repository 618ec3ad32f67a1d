// The DU cache below an install root: copies of the DU revision folders an installation
// uses, so that later runs find them there instead of on the install media.
#pragma once

#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <set>
#include <string>

class IDUVisitor;
class IInstallModelManager;
class IInstallState;
class IProcessedInstallState;
class IProgressMonitor;
class IStringResolver;
class InstallData;

/// The one DU cache of the process. Layout below the install root R (which
/// InitializeCachePath is given):
///
///     R/InstallData/InstallCache/            the cache root
///         <ResolvedID text>/                 one folder per DU variant
///             <revision>/                    one folder per revision: a whole DU folder
///     R/InstallData/tmp/                     scratch: copies being made, folders being deleted
///
/// A DU's cached folder is always one plain folder name below the cache root and one
/// below that (an id that would name anything else is refused), and nothing in the cache
/// is reached through a soft link: a link below the cache root is never followed.
///
/// The caller asks GetInstance for the cache at each use. The operations forward to
/// InstallCache::Impl (velmora/transaction/detail/InstallCacheImpl.h), which holds the
/// two folders. Main thread only; GetInstance and SetInstance may be called from any
/// thread.
class InstallCache
{
  public:
    class Impl;

    /// The cache in use: made on the first call, the same object for the whole process
    /// unless a test put another in place with SetInstance.
    static boost::shared_ptr<InstallCache> GetInstance();
    /// Puts `cache` in place of the one GetInstance answers and returns the one it
    /// replaces; an empty pointer puts the process's own back. A slot
    /// (platform/ServiceSlot.h): for tests, through testsupport::ScopedOverride.
    static boost::shared_ptr<InstallCache> SetInstance(const boost::shared_ptr<InstallCache>& cache);
    /// A new cache, not yet initialised, over `impl` (a new InstallCache::Impl when
    /// empty), for tests to put in place with SetInstance.
    static boost::shared_ptr<InstallCache> Create(const boost::shared_ptr<Impl>& impl = {});

    ~InstallCache();
    InstallCache(const InstallCache&) = delete;
    InstallCache& operator=(const InstallCache&) = delete;

    /// Points the cache at an install root (a separator is appended when it has none)
    /// and creates the cache root when missing. False, after an Error line, when it
    /// cannot be created; the folders stay set either way. An empty root fails an
    /// assertion. Must come before every other operation, which otherwise logs that the
    /// cache location is not initialized and answers false.
    bool InitializeCachePath(const std::wstring& installRootDir);

    /// Copies every DU of the target state's enabled and disabled entries from its
    /// folder in the state into the cache, in the identifier order, each whole or not at
    /// all, made durable by one flush for all of them (FolderCopyBatch). A revision
    /// already cached as a real folder is kept as it is. True when all are cached, and
    /// when the monitor reports a cancel (what was copied stays). False at the first DU
    /// whose source folder is missing, whose id cannot name a cache folder, whose DU
    /// folder in the cache is not a real folder, or whose copy fails; the DUs copied
    /// before it stay. A null state fails an assertion.
    bool CacheDUs(const boost::shared_ptr<IInstallState>& targetInstallState,
                  const boost::shared_ptr<IProgressMonitor>& monitor,
                  const boost::shared_ptr<InstallData>& installData);

    /// Checks that the bundle file of every "InstallDUBundle" action of the DUs to
    /// install exists in the DU's folder of the target state. A missing one is logged;
    /// when the DU's uninstall actions name a "guid" the answer is false after an Error
    /// line naming the bundle and the DU (the transaction cannot run), otherwise the
    /// check goes on; true when nothing needed is missing. A DU without a folder or a readable model fails an
    /// assertion.
    bool CheckForMissingDUBundles(const boost::shared_ptr<std::set<RevisionedID>>& dusToInstall,
                                  const boost::shared_ptr<IProcessedInstallState>& targetInstallState,
                                  const boost::shared_ptr<IInstallModelManager>& modelManager);

    /// Removes every cached revision that the target state does not hold and `keep`
    /// does not name (ids compare in the identifier order), then each DU folder left
    /// empty. False only when the cache root is not set or not a folder: a revision that
    /// cannot be removed is logged and the walk goes on. The monitor's task name
    /// ("framework.UncachingDUs") is set only once a revision is to go.
    bool PruneDUs(const boost::shared_ptr<IInstallState>& targetInstallState,
                  const std::set<RevisionedID>& keep, const boost::shared_ptr<IProgressMonitor>& monitor,
                  const boost::shared_ptr<IStringResolver>& stringResolver);

    /// Applies the setup core DU's "DUCachingPolicy" property: with "removedubundles=all"
    /// the DU bundle files of every cached revision are deleted (nothing outside a
    /// revision folder, never a folder). The install state is not used. False when a
    /// walk of the cache failed; policy errors are logged and leave the result true.
    bool ApplyDUCachingPolicy(const boost::shared_ptr<IInstallState>& installState,
                              const boost::shared_ptr<IProgressMonitor>& monitor,
                              const boost::shared_ptr<InstallData>& installData,
                              const boost::shared_ptr<IInstallModelManager>& modelManager);

    /// Walks the cache: for each DU folder, the visitor's VisitRevisionFolder for each of
    /// its revision folders, then FinishDUFolder. Entries that are not real folders
    /// (files, soft links) are logged and passed over. False only when the cache root is
    /// not set or not a folder.
    bool VisitDUFolders(const boost::shared_ptr<IDUVisitor>& visitor,
                        const boost::shared_ptr<IProgressMonitor>& monitor);

  private:
    explicit InstallCache(const boost::shared_ptr<Impl>& impl);

    boost::shared_ptr<Impl> m_impl;
};

/// Every DU revision of the state's enabled install entries, then of its disabled ones,
/// in a new set (identifier order).
boost::shared_ptr<std::set<RevisionedID>> CollectInstallStateDUs(
    const boost::shared_ptr<IInstallState>& installState);
