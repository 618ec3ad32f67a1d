// The engine's command line: the options it knows, the parser that turns the argument
// vector into options and command-line properties, and the questions the driver asks of
// the parsed options.
#pragma once

#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class BasicPropertyBank;
class IMessageDialogProvider;
class IPropertyProvider;

/// The options, in the order of the option table. NO_OPTION closes the table and also
/// stands for "no DoType option given".
enum OptionIds
{
    ENGINE = 0,
    BOOTSTRAPPER = 1,
    LOG_FILE = 2,
    READ_RESPONSE_FILE = 3,
    WRITE_RESPONSE_FILE = 4,
    DO_INSTALL = 5,
    DO_UNINSTALL = 6,
    DO_REPAIR = 7,
    DO_RESUME = 8,
    SKIP_FIRST_SEQUENCE_DIALOGS = 9,
    SILENT = 10,
    DEBUG = 11,
    DEBUG_FLAGS = 12,
    NO_OPTION = 13
};

/// One record of the option table: the option's name as written after "-" (matched
/// exactly, case included), the description the usage listing shows, and how many of the
/// following arguments the option takes (0 or 1).
struct OptionInfo
{
    OptionIds id;
    const wchar_t* name;
    const wchar_t* description;
    int argumentCount;
};

/// The option table: one record per option in id order, closed by the NO_OPTION record
/// (empty name and description).
const OptionInfo* GetOptionTable();

/// One option as given: its table record and the values it took (none for an option that
/// takes none).
struct OptionValue
{
    OptionInfo info;
    std::vector<std::wstring> values;
};

/// The parsed command line: the options given, each once (a repeated option keeps the
/// values of its last occurrence), and the name=value arguments in a property bank.
///
/// A copy copies the options and shares the bank. An object made with the default
/// constructor holds no options and no bank (MergeCommandLineProperties then merges
/// nothing from the command line).
class CommandLineOptions
{
  public:
    CommandLineOptions();
    explicit CommandLineOptions(const boost::shared_ptr<BasicPropertyBank>& propertyBank);

    /// The values of the option, empty for an option that takes none; null when the
    /// option was not given. The pointer lives as long as this object is not changed.
    const std::vector<std::wstring>* GetCommandOption(OptionIds id) const;
    /// True when the option was given.
    bool HasOption(OptionIds id) const;
    /// The first value of the option; "" when it was not given or takes no value.
    std::wstring FirstValue(OptionIds id) const;
    /// The bank of the name=value arguments; null in an empty object.
    boost::shared_ptr<BasicPropertyBank> GetPropertyBank() const;

    /// Records the option, replacing an earlier occurrence.
    void SetOption(const OptionValue& option);

  private:
    std::map<OptionIds, OptionValue> m_options;
    boost::shared_ptr<BasicPropertyBank> m_propertyBank;
};

/// For each option given, ordered by id: its first value, or "" for an option that takes
/// none. What a relaunch of the installed engine is built from.
typedef std::map<OptionIds, std::wstring> OptionValueMap;

/// The operation asked for (install, uninstall, repair or resume) and its product id.
struct DoTypeOption
{
    OptionIds option;
    std::wstring value;
};

/// True when the property id, as written, begins with "$": such ids ("$ui.binary.dir",
/// "$velmora$folder", "$isSilent", ...) name facts the engine computes, and a value
/// stored under one would hide the engine's own (some choose the folders code is loaded
/// from). Property sources from outside the engine (the command line, response files)
/// refuse them. Scoped ids ("dux-4.0-core$Dir", "_$features") are not reserved.
bool IsEngineReservedPropertyId(std::wstring_view id);

/// Parses the arguments after the program name (argv[0] is skipped).
///
/// An argument beginning with "-" is an option, matched exactly against the table; the
/// option takes the next arguments as its values, whatever they look like. Any other
/// argument holding "=" is a property: name before the first "=", value after it. Other
/// arguments are ignored. ok is false when an argument names no option, an option lacks
/// its value, or a property's id is reserved to the engine (IsEngineReservedPropertyId):
/// parsing stops there, and the failure is logged (to the file "velmora.log" in the
/// folder of option `l` when it was given, the folder made as GetLogFilePath makes it;
/// else to stderr, as every Error line is while no log file is open), shown through the provider with the
/// engine's English texts when option `engine` was given, and followed by the usage listing. What was parsed
/// before the failing argument is returned.
///
/// Property values are never logged: the parser cannot tell which are hidden. A property
/// with an empty name is ignored with a Warn line.
CommandLineOptions ParseCommandLineOptions(int argc, const wchar_t* const argv[], bool& ok,
                                           const boost::shared_ptr<IMessageDialogProvider>& provider);

/// The full path of the log file: "velmora.log" in the folder of option `l`, else in a
/// new folder of this run's own under the temporary folder (made private to the user),
/// named by the local time, with ".1", ".2", ... appended when that name is taken; when
/// every such name is taken, or none can be made, an Error line is logged and the folder
/// is made by that name in the run's own temporary folder (GetRunTemporaryFolder), with a
/// Warn line naming it; "" when that cannot be made either. A missing folder of option `l`
/// is created; when that fails an Error line is logged and the path is returned all the
/// same (the user chose the folder).
std::wstring GetLogFilePath(const CommandLineOptions& options);

/// True when option `q` or `r` was given.
bool IsSilentRun(const CommandLineOptions& options);

/// True when the ";"-separated list of option `debugflags` names the flag; tokens are
/// trimmed, empty ones dropped, and both sides compared lower-cased (UTF-8 folding).
bool HasDebugFlag(const CommandLineOptions& options, const std::wstring& flag);

boost::shared_ptr<OptionValueMap> GetOptionValueMap(const CommandLineOptions& options);

/// Sets or adds the entry of the option.
void SetOptionValue(OptionValueMap& optionValues, OptionIds id, const std::wstring& value);

/// The first of DO_INSTALL, DO_UNINSTALL, DO_REPAIR and DO_RESUME present in the map, in
/// that order, with its value; NO_OPTION and "" when none is.
DoTypeOption GetDoTypeOption(const OptionValueMap& optionValues);

/// Replaces every DoType entry of the map by one entry of newDoTypeOption holding the
/// product id's text. Any other option fails an assertion.
void SetDoTypeOption(OptionValueMap& optionValues, OptionIds newDoTypeOption, const DUID& productId);

/// The product id of the run: the value of the first of options `u`, `i`, `repair` and
/// `resume` given (in that order, which is not GetDoTypeOption's), cut before its last
/// "," (the revision, logged at Info); without any of them the provider's property
/// "PRODUCT" as written; without a provider the empty id.
ResolvedID TrimProductIdRevision(const CommandLineOptions& options,
                                 const boost::shared_ptr<IPropertyProvider>& provider);

/// A new bank of the command-line properties under their ids lower-cased (A-Z only),
/// and of the provider's properties: a provider id whose name (after its first "$")
/// equals a command-line id replaces that property's value; any other provider id is
/// added lower-cased. The provider may be null.
boost::shared_ptr<BasicPropertyBank> MergeCommandLineProperties(
    const CommandLineOptions& options, const boost::shared_ptr<IPropertyProvider>& provider);

/// Logs "Usage:" and one Info line per option: "-" name, description and argument count.
/// The lines also reach stderr while no log file is open (InstallLog::Notice).
void LogUsage();
