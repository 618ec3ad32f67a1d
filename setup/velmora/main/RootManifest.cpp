/*
 * Turns the opening of an install root's manifests, and the check of who owns a transaction, into
 * a PhaseResult: GoOn lets the driver continue, while EndWith carries the exit code of the run.
 */
#include "velmora/main/RootManifest.h"

#include "PocoWrapper/String.h"
#include "velmora/main/DriverMessages.h"
#include "velmora/main/DriverRunState.h"
#include "velmora/main/SetupPathUtil.h"
#include "velmora/transaction/InstallTransactionRunner.h"
#include "velmora/transaction/InstalliverseHelper.h"

PhaseResult OpenRootManifest(const DriverRunState& state, const std::wstring& installRoot,
                             RememberRoot remember, boost::shared_ptr<InstallManifest>& manifest,
                             bool& existed, const OpenedManifestCheck& check)
{
    existed = false;
    manifest = OpenInstallManifest(installRoot, state.settled.installData, state.settled.modelManager,
                                   state.settled.installiverseId, existed, state.settled.debug);
    // A null manifest is the one sign of failure read here. Returning now leaves the last
    // transaction path unset by this function and the check uncalled.
    if (!manifest)
        return PhaseResult::EndWith(EngineExitCode::Failed);
    // Remembered before the check: a root whose manifest holds a transaction the check
    // refuses must still lead the next run to that transaction, to resume or decline it.
    if (remember == RememberRoot::Yes)
        SetupPathUtil::SetLastTransactionPath(state.settled.installiverseId, installRoot);
    // An empty std::function tests false; calling it would throw std::bad_function_call.
    if (check)
        return check(manifest, existed);
    return PhaseResult::GoOn();
}

PhaseResult RefuseOtherUsersTransaction(const DriverRunState& state, const InstallTransactionRunner& runner)
{
    // A result of 0 means equal names, so "Anna" may go on with a transaction started by "ANNA".
    if (PocoWrapper::icompare(runner.GetUserName(), GetCurrentUserName(state.settled.installData)) == 0)
        return PhaseResult::GoOn();
    ShowTitledErrorMessage(state.settled.installData, L"#PreviousTerm.title#",
                           L"#PreviousTermOtherUser.message#");
    return PhaseResult::EndWith(EngineExitCode::Busy);
}
