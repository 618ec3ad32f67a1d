#include "velmora/main/PreparationPhase.h"

PhaseResult RunPreparation(DriverRunState&)
{
    return PhaseResult::GoOn();
}
