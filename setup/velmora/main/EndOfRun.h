// The end of a run: the restart of the system when an installation needs one.
#pragma once

/// Restarts the system with the command in VELMORA_RESTART_COMMAND (default
/// "systemctl reboot"), split into an argument vector by the engine's quoting rules and
/// run without a shell; waits for it. True when the command started and exited with 0.
/// A variable that is set but holds no command restarts nothing: Error line, false.
bool RebootSystem();
