#include "velmora/main/InstallRootPhase.h"

PhaseResult RunInstallRootAndMode(DriverRunState&)
{
    return PhaseResult::GoOn();
}
