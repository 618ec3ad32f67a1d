#include "velmora/main/Driver.h"

#include "platform/Demangle.h"
#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"
#include "velmora/main/DriverMessages.h"
#include "velmora/main/DriverPhases.h"
#include "velmora/main/DriverRunState.h"
#include "velmora/main/TemporaryFolder.h"
#include "velmora/manifest/ManifestAccessException.h"
#include "velmora/sequencing/DUDependencyCycleException.h"

#include <Poco/Exception.h>
#include <exception>
#include <typeinfo>

namespace
{
const int PocoExceptionLogLevel = 4;

void LogManifestAccessFailure(const ManifestAccessException& exception)
{
    InstallLog::Error("Exception thrown while accessing manifest (caught ManifestAccessException) : ");
    InstallLog::Error(L"  Statement: " + exception.getStatement());
    InstallLog::Error(L"  Error:     " + exception.getErrorMessage());
    InstallLog::Error(L"Note that even though the program has terminated abnormally, the manifest should not "
                      L"be left in a corrupt state.");
}

/// The start-up, which reads the manifests of the root whose engine runs (or that the
/// media's product was installed into) to find the product: one that cannot be opened or
/// read ends the run as a manifest error, with its Error lines and no message, as the
/// start-up ends when it cannot tell the product DU folder.
PhaseResult RunStartUpPhase(SettledAtStartUp& settled, DriverRunState& state, const DriverPhases& phases)
{
    try
    {
        const PhaseResult result = phases.startUp(settled, state);
        VELMORA_CHECK_INVARIANTS(state);
        return result;
    }
    catch (const ManifestAccessException& exception)
    {
        LogManifestAccessFailure(exception);
    }
    return PhaseResult::EndWith(EngineExitCode::Failed);
}

/// The phases from the property banks to the end of the run, under the driver's
/// handlers. Each handler ends the run with Failed; the run state stays alive for them
/// (the message is shown through its InstallData) and is released by the caller.
PhaseResult RunProtectedRegion(DriverRunState& state, const DriverPhases& phases)
{
    try
    {
        for (const DriverPhase* phase : {&phases.propertyBanksAndFirstSequence, &phases.installRootAndMode,
                                         &phases.preparation, &phases.installation})
        {
            const PhaseResult result = (*phase)(state);
            VELMORA_CHECK_INVARIANTS(state);
            if (!result.GoesOn())
                return result;
        }
        return PhaseResult::GoOn();
    }
    catch (const ManifestAccessException& exception)
    {
        LogManifestAccessFailure(exception);
        if (state.settled.installData)
            ShowInternalErrorMessage(state.settled.installData, L"#InternalErrorExit.message#");
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Error(L"Global Poco exception caught");
        LogPocoException(exception, InstallLogLogger::GetInstallLogLogger(), PocoExceptionLogLevel);
    }
    catch (const DUDependencyCycleException&)
    {
        // The sequencer has logged the cycles and "Aborting install."; the run ends here
        // like every other, its state released by the caller.
    }
    return PhaseResult::EndWith(EngineExitCode::Failed);
}

int RunPhases(int argc, const wchar_t* const argv[], const DriverPhases& phases)
{
    // What the start-up settles outlives the run state, whose release reads it.
    SettledAtStartUp settled;
    DriverRunState state(argc, argv, settled);
    PhaseResult result = RunStartUpPhase(settled, state, phases);
    if (result.GoesOn())
        result = RunProtectedRegion(state, phases);
    return result.ExitCode();
}

void LogUnexpectedException(const std::type_info& type, const std::string& text)
{
    InstallLog::Error("Unexpected exception: " + Platform::DemangleTypeName(type.name()) + ": " + text);
}

/// Runs the phases; what they throw ends the run with Failed after an Error line.
int RunHandlingEveryException(int argc, const wchar_t* const argv[], const DriverPhases& phases)
{
    // The handlers here see what the protected region does not handle, and what happens
    // outside it; the run state has been released by the time they run.
    try
    {
        return RunPhases(argc, argv, phases);
    }
    catch (const Poco::Exception& exception)
    {
        LogUnexpectedException(typeid(exception), exception.displayText());
    }
    catch (const std::exception& exception)
    {
        LogUnexpectedException(typeid(exception), exception.what());
    }
    catch (...)
    {
        InstallLog::Error("Unexpected exception of an unknown type");
    }
    return static_cast<int>(EngineExitCode::Failed);
}
} // namespace

int wmain(int argc, wchar_t* argv[])
{
    return RunDriver(argc, argv, DriverPhases());
}

int RunDriver(int argc, const wchar_t* const argv[], const DriverPhases& phases)
{
    const int exitCode = RunHandlingEveryException(argc, argv, phases);
    // Once the run state is released (the soft link in it gone), whichever way the run
    // ended.
    RemoveRunTemporaryFolder();
    return exitCode;
}
