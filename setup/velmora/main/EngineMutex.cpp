/*
 * Takes a named lock once, without waiting, and turns the outcome into a phase result that lets
 * the run go on or ends it with an exit code. The two public Lock functions differ only in how
 * they build the lock's name, in the role text for the log and in whether a dialog may appear;
 * both then go through TakeEngineLock. That calls AcquireEngineMutex, which logs the outcome, and
 * on success wraps the lock in a MutexFinalizer. The caller gets both the lock and the guard,
 * which share one NamedLock, and the lock is released when the guard goes.
 */
#include "velmora/main/EngineMutex.h"

#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "platform/NamedLock.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "velmora/main/DriverMessages.h"

#include <boost/make_shared.hpp>

namespace
{
PhaseResult TakeEngineLock(const boost::shared_ptr<InstallData>& installData, const std::string& name,
                           const std::string& role, BusyLockNotice notice,
                           boost::shared_ptr<Platform::NamedLock>& lock,
                           boost::shared_ptr<MutexFinalizer>& guard)
{
    EngineMutexFailure failure = EngineMutexFailure::None;
    lock = AcquireEngineMutex(name, role, failure);
    if (!lock)
    {
        // Drops a guard left from an earlier call, so a failed attempt leaves both out-parameters
        // null.
        guard.reset();
        // Only a lock held by another engine is shown; an Error outcome gets no dialog, even with
        // BusyLockNotice::Shown, and is found in the log alone.
        if (failure == EngineMutexFailure::HeldByAnother && notice == BusyLockNotice::Shown)
            ShowTitledErrorMessage(installData, L"#TransLock.title#", L"#TransLock.message#");
        return PhaseResult::EndWith(ExitCodeForMutexFailure(failure));
    }
    guard = boost::make_shared<MutexFinalizer>(lock);
    return PhaseResult::GoOn();
}
} // namespace

EngineExitCode ExitCodeForMutexFailure(EngineMutexFailure failure)
{
    switch (failure)
    {
    case EngineMutexFailure::None:
        return EngineExitCode::Success;
    case EngineMutexFailure::HeldByAnother:
        return EngineExitCode::Busy;
    case EngineMutexFailure::Error:
        return EngineExitCode::Failed;
    }
    // Reached only by a value outside the enumerators, which counts as a failure and not as a
    // success.
    return EngineExitCode::Failed;
}

boost::shared_ptr<Platform::NamedLock> AcquireEngineMutex(const std::string& name, const std::string& role,
                                                          EngineMutexFailure& failure)
{
    InstallLog::Info("Attempting to get mutex with name: " + name);
    std::string bytes = "  Mutex name bytes: ";
    for (std::size_t i = 0; i < name.size(); ++i)
    {
        if (i > 0)
            bytes += ' ';
        // The cast through signed char gives the same numbers whether plain char is signed or not:
        // "é" in UTF-8, bytes C3 A9, is logged as "-61 -87".
        bytes += std::to_string(static_cast<int>(static_cast<signed char>(name[i])));
    }
    InstallLog::Info(bytes);

    const auto mutex = boost::make_shared<Platform::NamedLock>(name);
    std::string reason;
    switch (mutex->TryLock(reason))
    {
    case Platform::NamedLock::Result::Locked:
        InstallLog::Debug("No other velmora running under the same " + role + ".  Continuing...");
        failure = EngineMutexFailure::None;
        return mutex;
    case Platform::NamedLock::Result::HeldByAnother:
        InstallLog::Error("Detected another engine running using the same " + role + ".  Aborting...");
        failure = EngineMutexFailure::HeldByAnother;
        return boost::shared_ptr<Platform::NamedLock>();
    // Leaves the switch for the shared ending below, the one outcome that logs the reason TryLock
    // gave.
    case Platform::NamedLock::Result::Failed:
        break;
    }
    InstallLog::Error("Could not take the engine lock for the " + role + ": " + reason + ".  Aborting...");
    failure = EngineMutexFailure::Error;
    return boost::shared_ptr<Platform::NamedLock>();
}

std::string MakeInstalliverseLockName(const std::wstring& installiverseId)
{
    // Ids that differ only in case give one name, and so compete for one lock.
    return ToUtf8String(PocoWrapper::toLower(installiverseId));
}

std::string MakeRootLockName(const std::wstring& installRoot)
{
    // Works on a copy, one wide character at a time, before the conversion to UTF-8: with "/" as
    // separator, "/opt/Velmora" becomes "_opt_velmora".
    std::wstring name = installRoot;
    for (wchar_t& character : name)
        if (character == NativeSeparator)
            character = L'_';
    return ToUtf8String(PocoWrapper::toLower(name));
}

PhaseResult LockInstallRoot(const boost::shared_ptr<InstallData>& installData,
                            const std::wstring& installRoot, BusyLockNotice notice,
                            boost::shared_ptr<Platform::NamedLock>& lock,
                            boost::shared_ptr<MutexFinalizer>& guard)
{
    return TakeEngineLock(installData, MakeRootLockName(installRoot), "root folder", notice, lock, guard);
}

PhaseResult LockInstalliverse(const boost::shared_ptr<InstallData>& installData,
                              const std::wstring& installiverseId,
                              boost::shared_ptr<Platform::NamedLock>& lock,
                              boost::shared_ptr<MutexFinalizer>& guard)
{
    return TakeEngineLock(installData, MakeInstalliverseLockName(installiverseId), "installiverse id",
                          BusyLockNotice::Shown, lock, guard);
}

MutexFinalizer::MutexFinalizer(const boost::shared_ptr<Platform::NamedLock>& mutex) : m_mutex(mutex)
{
}

MutexFinalizer::~MutexFinalizer()
{
    // Unlocks explicitly, because the caller's own pointer may keep the NamedLock alive after the
    // guard drops its share.
    if (m_mutex)
        m_mutex->Unlock();
    m_mutex.reset();
}
