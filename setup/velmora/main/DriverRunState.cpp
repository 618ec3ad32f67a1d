#include "velmora/main/DriverRunState.h"

#include "velmora/main/RunPropertyBanks.h"

DriverRunState::~DriverRunState()
{
    ReleaseInstallDataBanks(installData, nullptr);
}
