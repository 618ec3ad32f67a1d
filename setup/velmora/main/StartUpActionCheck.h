// The driver's check, before anything is installed, that native actions run on this
// machine: one action of the engine's own library "actioncheck", run as a DU's
// "sharedlib" action is.
#pragma once

#include <boost/shared_ptr.hpp>

class InstallData;
struct EngineSpecialProperties;

/// Runs the entry point "ActionCheck" of "actioncheck.so" in the engine folder (the
/// run's "$velmora$folder") through the "sharedlib" executor, with no arguments, object
/// model "32", and the engine folder as the action's "$du.actionsdir" ("$du.id",
/// "$du.dir", "$action.invocationdata.dir" and "$product.shortname" empty). True when
/// the action answered success (0).
///
/// A missing library shows "#ActionAgentProcPortNoLibrary#" titled
/// "#ActionAgentProcPortNoLibraryTitle#" and runs nothing; any other answer shows the
/// fatal message "#ActionAgentProcPortNotOpen#". Both answer false, and the driver ends
/// the run. The run context must hold its special property bank and its product model
/// property resolver.
bool RunActionAgentPortCheck(const boost::shared_ptr<InstallData>& installData,
                             const EngineSpecialProperties& engineProperties);
