// What each phase of a run answers: go on, or end the run with an exit code.
#pragma once

#include "velmora/main/EngineExitCode.h"

#include <functional>

struct DriverRunState;
struct SettledAtStartUp;

/// What a phase answers. A run ends early by returning an end, never by throwing: the
/// frame then runs no further phase, releases the run state and exits with the code.
class PhaseResult
{
  public:
    /// The next phase runs.
    static PhaseResult GoOn();
    /// The run ends with the code.
    static PhaseResult EndWith(EngineExitCode code);
    /// The run ends with a code passed on as it stands: a relaunched engine's own.
    static PhaseResult EndWithChildCode(int code);

    bool GoesOn() const
    {
        return m_goesOn;
    }
    /// The exit code of an end; Success for "go on".
    int ExitCode() const
    {
        return m_exitCode;
    }

  private:
    PhaseResult(bool goesOn, int exitCode) : m_goesOn(goesOn), m_exitCode(exitCode)
    {
    }

    bool m_goesOn;
    int m_exitCode;
};

/// One phase after the start-up: reads and fills the run state, and reads what the
/// start-up settled through it.
typedef std::function<PhaseResult(DriverRunState&)> DriverPhase;

/// The start-up: settles what the whole run reads, and begins the run state.
typedef std::function<PhaseResult(SettledAtStartUp&, DriverRunState&)> StartUpPhase;
