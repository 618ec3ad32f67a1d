// The operations of the DU cache and the two folders they work in. Private to the
// transaction layer; tests include it to put a cache of their own in place.
#pragma once

#include "velmora/transaction/InstallCache.h"

#include <boost/shared_ptr.hpp>
#include <set>
#include <string>

/// What every InstallCache forwards to. The operations are virtual so that a test of a
/// caller can put a cache with other answers in place (InstallCache::Create, then
/// InstallCache::SetInstance).
///
/// States, and the method that moves between them:
///
///     not initialised --InitializeCachePath--> initialised --InitializeCachePath--> initialised
///
/// Only InitializeCachePath changes the object; nothing clears the folders once set.
/// Invariants:
///   1. The install root and the cache root are both empty (not initialised) or both set.
///   2. A set install root ends with the native separator.
///   3. A set cache root is GetInstallCacheFolder of the install root.
///
/// Main thread only; no lock.
class InstallCache::Impl
{
  public:
    Impl();
    virtual ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    virtual bool InitializeCachePath(const std::wstring& installRootDir);
    virtual bool CacheDUs(const boost::shared_ptr<IInstallState>& targetInstallState,
                          const boost::shared_ptr<IProgressMonitor>& monitor,
                          const boost::shared_ptr<InstallData>& installData);
    virtual bool CheckForMissingDUBundles(const boost::shared_ptr<std::set<RevisionedID>>& dusToInstall,
                                          const boost::shared_ptr<IProcessedInstallState>& targetInstallState,
                                          const boost::shared_ptr<IInstallModelManager>& modelManager);
    virtual bool PruneDUs(const boost::shared_ptr<IInstallState>& targetInstallState,
                          const std::set<RevisionedID>& keep,
                          const boost::shared_ptr<IProgressMonitor>& monitor,
                          const boost::shared_ptr<IStringResolver>& stringResolver);
    virtual bool ApplyDUCachingPolicy(const boost::shared_ptr<IInstallState>& installState,
                                      const boost::shared_ptr<IProgressMonitor>& monitor,
                                      const boost::shared_ptr<InstallData>& installData,
                                      const boost::shared_ptr<IInstallModelManager>& modelManager);
    virtual bool VisitDUFolders(const boost::shared_ptr<IDUVisitor>& visitor,
                                const boost::shared_ptr<IProgressMonitor>& monitor);

    /// Check of the numbered invariants; fails an assertion when one is broken.
    void CheckInvariants() const;

  private:
    /// The cached folder of a DU revision (cache root + ResolvedID text + "/" + revision
    /// + "/"); empty when the id would name anything but one folder two levels below the
    /// cache root.
    std::wstring GetCachedDUFolder(const RevisionedID& duId) const;
    /// Removes what the scratch folder of the install root holds (a cut-off run's copies).
    void ClearScratchFolder() const;

    std::wstring m_installRoot;
    std::wstring m_cacheRoot;
};
