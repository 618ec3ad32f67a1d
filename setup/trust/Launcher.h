// The launcher "setup" of installation media and of every install root: a small program
// that finds the engine beside it, checks it by the trust rule and runs that very file.
//
//   ./setup -q -l /tmp/logs InstallDir=/opt/sample     a silent install from the media
//   ./setup                                            the dialogs on this terminal
//   <root>/setup -u <product id>                       the installation's own engine copy
//
// It finds its folder from its own file (/proc/self/exe: a soft link to it in another
// folder runs that file's media), whatever bytes the folder's name holds, and passes every
// argument on. A folder holding an entry "InstallData" (whatever it is) is an install
// root: its launcher runs the root's engine copy, "InstallData/velmora/Velmora", once the
// one check of a copy (trust/EngineCopy.h) found it whole and trusted, and never an engine
// of media. Else it runs the media's "velmora/Velmora": the folder trusted from "/" down,
// the engine a regular file (no soft link) of this user's or root's that only its owner
// may change, a whole ELF program of this machine. Each runs through the descriptor that
// was checked (fexecve) with "-engine <engine folder>/ -bootstrapper <this folder>/"
// before the arguments. Its exit code is the engine's; an engine it cannot or may not run
// ends it with 3 after one line on standard error saying why and what to do, never with a
// shell's 126 or 127.
#pragma once

namespace Trust
{
/// Runs the launcher: answers 3 after the line on standard error when it runs nothing;
/// never returns when the engine runs.
int RunLauncher(int argc, char** argv);
} // namespace Trust
