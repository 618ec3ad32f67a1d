/*
 * Builds phase answers, keeping codes as int so that a child's code needs no matching
 * EngineExitCode value.
 */
#include "velmora/main/PhaseResult.h"

PhaseResult PhaseResult::GoOn()
{
    return PhaseResult(true, static_cast<int>(EngineExitCode::Success));
}

PhaseResult PhaseResult::EndWith(EngineExitCode code)
{
    return PhaseResult(false, static_cast<int>(code));
}

PhaseResult PhaseResult::EndWithChildCode(int code)
{
    return PhaseResult(false, code);
}
