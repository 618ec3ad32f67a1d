// How a relaunching engine hands its properties to the engine it starts: in a file that
// no path names, open on a descriptor the started engine inherits, never on the command
// line, which every local user can read, nor in a file a kill could leave on a disk.
#pragma once

#include "velmora/main/PhaseResult.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <utility>
#include <vector>

class CommandLineOptions;
class IPropertyProvider;

/// The environment variable that tells the started engine the number of the descriptor
/// on which it finds the relaunch properties (HandedOverDescriptor, platform/
/// ProcessRunner.h).
inline constexpr const char* RelaunchPropertiesVariable = "VELMORA_RELAUNCH_PROPERTIES";

/// The first line of a hand-over names its format and version, so that an engine meets no
/// hand-over it would misread. An engine reads every format up to the one it writes (the
/// relaunch goes from the media's engine to the install root's copy, as new or newer): format
/// 0, the first engines', has no format line (its NUL-ended records begin at once); format 1
/// has the line. A newer format is refused.
inline constexpr const char* RelaunchPropertiesFormatName = "velmora-relaunch-properties";
inline constexpr int RelaunchPropertiesFormatVersion = 1;

/// Property ids and values in the order they are handed over.
typedef std::vector<std::pair<std::wstring, std::wstring>> RelaunchPropertyList;

/// The properties of the provider in the order of its id list, each with the provider's
/// value. An id beginning with "$" (IsEngineReservedPropertyId) is left out with an Info
/// line naming it: the started engine computes such values itself and refuses them from
/// outside. A null provider gives an empty list.
RelaunchPropertyList CollectRelaunchProperties(const boost::shared_ptr<IPropertyProvider>& provider);

/// The properties as the handed-over file holds them: the format line (the format's name,
/// a blank, its version and a line feed), then "id=value" records (UTF-8), each ended by
/// a NUL byte.
std::string EncodeRelaunchProperties(const RelaunchPropertyList& properties);

/// The properties of a hand-over's content in format 1, as EncodeRelaunchProperties
/// writes it, or in format 0 (the same records without the format line). False, with the
/// reason in `failure`, when its format line names a newer format or no version, or when
/// bytes follow its last NUL byte (a record cut short). A record split at its first "="
/// gives the id and the value.
bool DecodeRelaunchProperties(const std::string& content, RelaunchPropertyList& properties,
                              std::string& failure);

/// Reads the handed-over properties from the open descriptor, from the file's start, and
/// closes it. Only a file that no path names (no link on any file system: a file in
/// memory or an unnamed temporary file), of the running user, that no other user may read
/// or write, is read: otherwise, or when it cannot be read or decoded
/// (DecodeRelaunchProperties), false with the reason in `failure`, and nothing logged.
bool ReadRelaunchProperties(int descriptor, RelaunchPropertyList& properties, std::string& failure);

/// For an engine started by a relaunch: when RelaunchPropertiesVariable is set, removes
/// it from the environment (nothing the engine starts inherits it), reads the properties
/// on the descriptor it names (ReadRelaunchProperties) and stores them in the command-line
/// bank of the options, so that they take the command line's precedence and replace a
/// command-line property of the same id. Values are never logged.
///
/// Ends the run when the properties cannot be used: an id beginning with "$" is refused as
/// on the command line (InvalidCommandLine); a variable that names no descriptor, or one
/// of the engine's standard streams (0, 1, 2: refused before anything is closed, so the
/// refusal still reaches the terminal), a descriptor that cannot be read, or a hand-over
/// DecodeRelaunchProperties refuses gives UnusableInput. The log file is not open yet when this runs, so
/// a failure adds the log file of option `l`, as a failed command line does.
/// A record without an id is ignored with a Warn line. Without the variable, or without a
/// command-line bank, nothing happens.
PhaseResult LoadRelaunchProperties(const CommandLineOptions& options);
