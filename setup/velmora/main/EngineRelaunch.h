// The relaunch that hands a run over to the installed engine of its install root: the
// started engine's command line, the checks of the engine it runs, and the run itself.
#pragma once

#include "velmora/main/CommandLineOptionUtil.h"

#include <boost/shared_ptr.hpp>
#include <string>

class IPropertyProvider;

/// Every double quote, with the run of n backslashes before it, becomes 2n backslashes,
/// a backslash and the quote; every other character stays.
std::wstring EscapeCommandLineArgument(const std::wstring& text);

/// The text in double quotes, always, with the backslashes before an inner quote
/// doubled and that quote escaped, and a run of backslashes at its end doubled:
/// SplitCommandLine reads it back as the one argument `text`.
std::wstring QuoteCommandLineArgument(const std::wstring& text);

/// The command line with the option appended when the map holds it: a blank (unless the
/// line is empty), "-" and the name, and for an option that takes a value a blank and
/// the quoted value (`""` when it is empty, so the value is never the next argument).
/// An option that takes no value is written alone. A required option missing from the
/// map is a fatal assertion; any other missing option leaves the line as it is.
std::wstring AppendCommandLineOption(const std::wstring& commandLine, const OptionValueMap& optionValues,
                                     OptionIds id, const std::wstring& optionName, bool required);

/// The options of the map as the relaunched engine's command line (arguments only), in
/// the order engine, bootstrapper, l, r, w, i, u, repair, resume, skipFirstSequenceDialogs,
/// q, debug, debugflags; `engine` and `bootstrapper` are required. Properties never go on
/// a command line, which every local user can read: RelaunchInstalledEngine hands them
/// over in a private file that no path names.
std::wstring BuildRelaunchCommandLine(const OptionValueMap& optionValues);

/// Runs the engine of the folder named by option `engine` with the options of the map
/// as its arguments, and the properties of the provider (but those whose id begins with
/// "$") handed over in a file that no path names, on the descriptor that
/// RelaunchPropertiesVariable names (LaunchProcessHandingOverAndWait); waits for it to
/// end and answers its exit code (128 + the signal when a signal ended it). Logs the
/// command line with every property as "id=********", then closes the log, since the
/// started engine writes to the same log file.
///
/// Answers EngineExitCode::Failed, with an Error line and nothing run, when the engine is
/// missing, not a regular file, or may be changed by another user than its owner (one
/// other than this user and root, or its group or others through the file or its
/// folder); and, after reopening the log of option `l`, when it could not be started
/// (the handed-over file could not be written included). Nothing of the properties is on
/// a disk at any moment.
int RelaunchInstalledEngine(const OptionValueMap& optionValues,
                            const boost::shared_ptr<IPropertyProvider>& properties);
