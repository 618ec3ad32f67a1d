// The engine's single-instance locks: one on the installiverse, one on the install root,
// each held for the whole run by a guard in the driver's run state.
#pragma once

#include "velmora/main/EngineExitCode.h"
#include "velmora/main/PhaseResult.h"

#include <boost/shared_ptr.hpp>
#include <string>

class InstallData;
class MutexFinalizer;

namespace Platform
{
class NamedLock;
}

/// Why AcquireEngineMutex answered no lock.
enum class EngineMutexFailure
{
    /// The lock was taken.
    None,
    /// Another engine holds it: the run ends as busy.
    HeldByAnother,
    /// The lock could not be tried (its folder or file cannot be made or opened): the
    /// run ends as failed, never unlocked.
    Error,
};

/// The exit code of a run that could not take a lock for that reason: Busy for a lock
/// another engine holds, Failed for an error. None gives Success.
EngineExitCode ExitCodeForMutexFailure(EngineMutexFailure failure);

/// Tries the named lock once, never waiting. Logs Info "Attempting to get mutex with
/// name: " + name and "  Mutex name bytes: " with every byte of the name as a signed
/// decimal number (bytes from 128 up are negative), then Debug "No other velmora running
/// under the same " + role + ".  Continuing..." and answers the held lock; or Error
/// "Detected another engine running using the same " + role + ".  Aborting..." and
/// answers null (HeldByAnother); or Error with the system's reason and answers null
/// (Error). The caller decides what the run does next.
boost::shared_ptr<Platform::NamedLock> AcquireEngineMutex(const std::string& name, const std::string& role,
                                                          EngineMutexFailure& failure);

/// The name of the installiverse lock: the id lower-cased (Poco's Unicode folding), as
/// UTF-8.
std::string MakeInstalliverseLockName(const std::wstring& installiverseId);

/// The name of the root-folder lock: the install root with every path separator
/// replaced by "_", lower-cased (Poco's Unicode folding), as UTF-8. Both places that
/// lock the root use it, so they name the same lock.
std::string MakeRootLockName(const std::wstring& installRoot);

/// Whether a lock another engine holds is shown to the user as well as logged.
enum class BusyLockNotice
{
    /// "#TransLock.message#" under "#TransLock.title#", through the run's message dialog
    /// provider.
    Shown,
    /// Only the Error line of AcquireEngineMutex.
    LogOnly,
};

/// Takes the lock of the install root (MakeRootLockName, role "root folder") once, and
/// a guard that unlocks it when the guard goes. A lock another engine holds ends the run
/// as busy, after the notice; one that cannot be tried ends it as failed. Either way
/// lock and guard are left null, and AcquireEngineMutex has logged why.
PhaseResult LockInstallRoot(const boost::shared_ptr<InstallData>& installData,
                            const std::wstring& installRoot, BusyLockNotice notice,
                            boost::shared_ptr<Platform::NamedLock>& lock,
                            boost::shared_ptr<MutexFinalizer>& guard);

/// As LockInstallRoot for the lock of the installiverse (MakeInstalliverseLockName, role
/// "installiverse id"); a lock another engine holds is always shown.
PhaseResult LockInstalliverse(const boost::shared_ptr<InstallData>& installData,
                              const std::wstring& installiverseId,
                              boost::shared_ptr<Platform::NamedLock>& lock,
                              boost::shared_ptr<MutexFinalizer>& guard);

/// Holds a lock (which may be null) for as long as it lives, and unlocks it when it goes.
/// The lock may be unlocked earlier (before a relaunch): unlocking is harmless when the
/// lock is no longer held, so the lock is freed once.
class MutexFinalizer
{
  public:
    explicit MutexFinalizer(const boost::shared_ptr<Platform::NamedLock>& mutex);
    ~MutexFinalizer();
    MutexFinalizer(const MutexFinalizer&) = delete;
    MutexFinalizer& operator=(const MutexFinalizer&) = delete;

  private:
    boost::shared_ptr<Platform::NamedLock> m_mutex;
};
