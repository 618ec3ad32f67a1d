#include "velmora/main/StartUpPhase.h"

#include "model/InstallModelManager.h"
#include "ui/MessageDialogProviders.h"
#include "velmora/main/DriverRunState.h"
#include "velmora/main/RelaunchProperties.h"

#include <boost/make_shared.hpp>

PhaseResult RunStartUp(DriverRunState& state)
{
    // The silent provider itself, not CreateMessageDialogProvider(true): that one also
    // makes every message box of the process headless, which only a silent run may do,
    // and whether this run is silent is not known before its command line is parsed.
    state.startUpProvider = boost::make_shared<SilentMessageDialogProvider>();
    state.modelManager = boost::make_shared<InstallModelManager>();

    // The parser has logged the failure and the usage listing.
    bool ok = false;
    state.options = ParseCommandLineOptions(state.argc, state.argv, ok, state.startUpProvider);
    if (!ok)
        return PhaseResult::EndWith(EngineExitCode::InvalidCommandLine);
    // An engine started by a relaunch takes its properties from the file the relaunching
    // engine wrote, as if they were on its command line.
    return LoadRelaunchProperties(state.options);
}

PhaseResult RunPropertyBanksAndFirstSequence(DriverRunState&)
{
    return PhaseResult::GoOn();
}
