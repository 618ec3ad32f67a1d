// How a relaunching engine hands its properties to the engine it starts: in a private
// file named by an environment variable, never on the command line, which every local
// user can read.
#pragma once

#include "velmora/main/PhaseResult.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <utility>
#include <vector>

class CommandLineOptions;
class IPropertyProvider;

/// The environment variable that names the relaunch property file to the started engine.
inline constexpr const char* RelaunchPropertiesVariable = "VELMORA_RELAUNCH_PROPERTIES";

/// Property ids and values in the order they are handed over.
typedef std::vector<std::pair<std::wstring, std::wstring>> RelaunchPropertyList;

/// The properties of the provider in the order of its id list, each with the provider's
/// value. An id beginning with "$" (IsEngineReservedPropertyId) is left out with an Info
/// line naming it: the started engine computes such values itself and refuses them from
/// outside. A null provider gives an empty list.
RelaunchPropertyList CollectRelaunchProperties(const boost::shared_ptr<IPropertyProvider>& provider);

/// Writes the properties as "id=value" records, each ended by a NUL byte (UTF-8), into a
/// new file of mode 0600 in a new folder of mode 0700 under the temporary folder, through
/// the file seam. Answers the file's path; "" after an Error line when it could not be
/// written, and then nothing of it is left.
std::wstring WriteRelaunchPropertyFile(const RelaunchPropertyList& properties);

/// Reads a file that WriteRelaunchPropertyFile wrote and removes it at once (with its
/// folder). Only a regular file of the running user that no other user may read or
/// write is read (a soft link is refused): otherwise, or when it cannot be read, false
/// with the reason in `failure`, nothing logged, and the file left where it is. A record
/// split at its first "=" gives the id and the value.
bool ReadRelaunchPropertyFile(const std::wstring& path, RelaunchPropertyList& properties,
                              std::string& failure);

/// Removes the file and its folder when they are still there; failures are logged as
/// Warn lines.
void RemoveRelaunchPropertyFile(const std::wstring& path);

/// For an engine started by a relaunch: when RelaunchPropertiesVariable is set, removes
/// it from the environment (nothing the engine starts inherits it), reads the file it
/// names (ReadRelaunchPropertyFile) and stores its properties in the command-line bank of
/// the options, so that they take the command line's precedence and replace a
/// command-line property of the same id. Values are never logged.
///
/// Ends the run when the file cannot be used: an id beginning with "$" is refused as on
/// the command line (InvalidCommandLine), a file that cannot be read gives UnusableInput.
/// The log file is not open yet when this runs, so a failure adds the log file of option
/// `l`, as a failed command line does. A record without an id is ignored with a Warn
/// line. Without the variable, or without a command-line bank, nothing happens.
PhaseResult LoadRelaunchProperties(const CommandLineOptions& options);
