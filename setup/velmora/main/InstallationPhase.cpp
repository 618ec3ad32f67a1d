#include "velmora/main/InstallationPhase.h"

PhaseResult RunInstallation(DriverRunState&)
{
    return PhaseResult::GoOn();
}
