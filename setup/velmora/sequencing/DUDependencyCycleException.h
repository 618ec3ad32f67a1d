// The end of a run whose DUs require each other in a cycle, met while the DU sequencer
// works out how an installation is updated.
#pragma once

#include <stdexcept>

/// Thrown by the DU sequencer once it has logged the cycle report and "Aborting install.".
/// The run cannot go on, and the driver's frame ends it with exit code 1 after releasing
/// the run state, as it ends every run. Code in between passes it on (a scope it leaves
/// cleans up as for any exception); the UI thread hands it to the thread waiting for the
/// request that met it.
class DUDependencyCycleException final : public std::runtime_error
{
  public:
    DUDependencyCycleException()
        : std::runtime_error("The DUs of the installation require each other in a cycle.")
    {
    }
};
