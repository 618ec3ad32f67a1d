// The driver: one whole run of the engine, from the argument vector to its exit code.
#pragma once

struct DriverPhases;

/// Runs the driver's phases in order on the calling thread and answers the run's exit
/// code (EngineExitCode, or a relaunched engine's own). The run state lives for the call
/// and is released in the reverse order of its creation on every way out.
///
/// From the installiverse id to the end of the run one protected region holds: a
/// ManifestAccessException there is logged with its statement and database error and
/// "#InternalErrorExit.message#" is shown through the run's InstallData; any Poco
/// exception is logged; a DUDependencyCycleException, whose cycle the DU sequencer has
/// logged, adds nothing. Each ends the run with Failed. A ManifestAccessException of the
/// start-up before the region (a manifest read to find the product DU) is logged alike and
/// ends the run with Failed, without a message. Another exception outside the region,
/// or of another kind, is logged as "Unexpected exception: " with its class and text and
/// also ends the run with Failed: nothing reaches std::terminate.
int wmain(int argc, wchar_t* argv[]);

/// wmain with the given phases in place of the driver's own.
int RunDriver(int argc, const wchar_t* const argv[], const DriverPhases& phases);
