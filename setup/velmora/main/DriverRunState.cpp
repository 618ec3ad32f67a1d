#include "velmora/main/DriverRunState.h"

#include "velmora/main/RunPropertyBanks.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"

DriverRunState::~DriverRunState()
{
    ReleaseInstallDataBanks(installData, featureInfoProvider);
}
