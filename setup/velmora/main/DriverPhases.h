// The phases of one run of the driver, in the order it runs them.
#pragma once

#include "velmora/main/InstallRootPhase.h"
#include "velmora/main/InstallationPhase.h"
#include "velmora/main/PhaseResult.h"
#include "velmora/main/PreparationPhase.h"
#include "velmora/main/StartUpPhase.h"

/// The phases a run goes through; the driver's own unless a test puts others in place.
/// The first phase is split where the driver's protected region begins, right after the
/// product's installiverse id is read: an exception before that point is not the
/// region's to handle.
struct DriverPhases
{
    StartUpPhase startUp = RunStartUp;
    DriverPhase propertyBanksAndFirstSequence = RunPropertyBanksAndFirstSequence;
    DriverPhase installRootAndMode = RunInstallRootAndMode;
    DriverPhase preparation = RunPreparation;
    DriverPhase installation = RunInstallation;
};
