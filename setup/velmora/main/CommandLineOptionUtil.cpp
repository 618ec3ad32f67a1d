#include "velmora/main/CommandLineOptionUtil.h"

#include "PocoWrapper/File.h"
#include "PocoWrapper/Path.h"
#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/BasicStringResolver.h"
#include "properties/IPropertyProvider.h"
#include "properties/StringLibraryFactories.h"
#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "setuplib/UniqueNames.h"
#include "ui/MessageDialogHelper.h"
#include "velmora/main/EngineExceptions.h"
#include "velmora/main/TemporaryFolder.h"

#include <boost/make_shared.hpp>
#include <set>

namespace
{
const OptionInfo OptionTable[] = {
    {ENGINE, L"engine", L"Full path to Velmora folder", 1},
    {BOOTSTRAPPER, L"bootstrapper", L"Full path to setup bootstrapper folder", 1},
    {LOG_FILE, L"l", L"Log File", 1},
    {READ_RESPONSE_FILE, L"r", L"Read Response File", 1},
    {WRITE_RESPONSE_FILE, L"w", L"Write Response File", 1},
    {DO_INSTALL, L"i", L"Install or Modify Product", 1},
    {DO_UNINSTALL, L"u", L"Uninstall Product", 1},
    {DO_REPAIR, L"repair", L"Repair Product", 1},
    {DO_RESUME, L"resume", L"Resume suspended install transaction", 1},
    {SKIP_FIRST_SEQUENCE_DIALOGS, L"skipFirstSequenceDialogs", L"Skip first product sequence", 0},
    {SILENT, L"q", L"Run install in silent mode.", 0},
    {DEBUG, L"debug", L"Increase log level - log extra info and hidden properties. ", 0},
    {DEBUG_FLAGS, L"debugflags", L"Pass debugging flags to the engine", 1},
    {NO_OPTION, L"", L"", 0},
};

const wchar_t* const LogFileName = L"velmora.log";
const wchar_t* const ProductProperty = L"PRODUCT";
const OptionIds DoTypeOptions[] = {DO_INSTALL, DO_UNINSTALL, DO_REPAIR, DO_RESUME};

/// Why parsing stopped, as the failure report shows it: a UI string id for the title, the
/// message, and for a refused property the sentence that explains the refusal.
struct ParseFailure
{
    std::wstring titleId;
    std::wstring message;
    std::wstring explanation;
};

const OptionInfo* FindOption(const std::wstring& name)
{
    for (const OptionInfo* info = GetOptionTable(); info->id != NO_OPTION; ++info)
    {
        if (name == info->name)
            return info;
    }
    return nullptr;
}

/// An unknown option as the failure report shows it: an argument such as
/// "-password=secret" is most likely a property written with a "-", so what follows its
/// first "=" is shown as "********".
std::wstring MaskOptionValue(const std::wstring& name)
{
    const std::wstring::size_type equals = name.find(L'=');
    return equals == std::wstring::npos ? name : name.substr(0, equals + 1) + L"********";
}

/// The log lines, the message and the usage listing of a command line that cannot be run.
void ReportParseFailure(const CommandLineOptions& options, const ParseFailure& failure,
                        const boost::shared_ptr<IMessageDialogProvider>& provider)
{
    if (options.GetCommandOption(LOG_FILE) != nullptr)
    {
        // The folder is made as for a run that goes on: the refusal is written where the
        // user asked for the log.
        const std::wstring path = GetLogFilePath(options);
        InstallLog::AddFileLogTarget(path, true, InstallLog::LevelFromInt(3));
        InstallLog::Info(L"Writing to log file: " + path);
    }
    if (!failure.explanation.empty())
        InstallLog::Error(failure.explanation);
    if (const std::vector<std::wstring>* engineFolder = options.GetCommandOption(ENGINE))
    {
        const boost::shared_ptr<IStringResolver> resolver = boost::make_shared<BasicStringResolver>(
            CreateBasicStringLibrary(L"en", AddTrailingBackslash(engineFolder->front())));
        ShowErrorMessage(provider, resolver, failure.titleId, failure.message);
    }
    else
    {
        InstallLog::Error("Invalid Argument Exception: Unable to retrieve VELMORA_ROOT.");
        InstallLog::Error(failure.titleId);
        InstallLog::Error(failure.message);
    }
    LogUsage();
}

/// Makes the folder of the log of a run without option `l` in `folder`: the time stamp's
/// name, or that name with ".1", ".2", ... appended when it is taken (another run started
/// in the same second, or anything else holds it, another user's soft link included).
/// Each name is tried with one mkdir, which fails on a name already taken, so no two runs
/// ever share a folder, none writes into another's and none follows a link. The folder is
/// the user's alone (0700): other users may not read the run's log or put files into it.
/// Answers the folder made, or "" when none could be.
std::wstring MakeRunLogFolder(const std::wstring& folder, const std::wstring& stamp)
{
    if (!PocoWrapper::File(folder).exists() && !PocoWrapper::File(folder).createDirectories())
        return std::wstring();
    return MakeUniqueFolder(folder, stamp, L"", 0700);
}
} // namespace

const OptionInfo* GetOptionTable()
{
    return OptionTable;
}

CommandLineOptions::CommandLineOptions() = default;

CommandLineOptions::CommandLineOptions(const boost::shared_ptr<BasicPropertyBank>& propertyBank)
    : m_propertyBank(propertyBank)
{
}

const std::vector<std::wstring>* CommandLineOptions::GetCommandOption(OptionIds id) const
{
    const auto found = m_options.find(id);
    return found == m_options.end() ? nullptr : &found->second.values;
}

bool CommandLineOptions::HasOption(OptionIds id) const
{
    return m_options.count(id) != 0;
}

std::wstring CommandLineOptions::FirstValue(OptionIds id) const
{
    const std::vector<std::wstring>* values = GetCommandOption(id);
    return values && !values->empty() ? values->front() : std::wstring();
}

boost::shared_ptr<BasicPropertyBank> CommandLineOptions::GetPropertyBank() const
{
    return m_propertyBank;
}

void CommandLineOptions::SetOption(const OptionValue& option)
{
    m_options[option.info.id] = option;
}

bool IsEngineReservedPropertyId(std::wstring_view id)
{
    return !id.empty() && id[0] == L'$';
}

CommandLineOptions ParseCommandLineOptions(int argc, const wchar_t* const argv[], bool& ok,
                                           const boost::shared_ptr<IMessageDialogProvider>& provider)
{
    ok = true;
    CommandLineOptions options(boost::make_shared<BasicPropertyBank>());
    ParseFailure failure;
    try
    {
        for (int i = 1; i < argc; ++i)
        {
            const std::wstring argument = argv[i];
            if (!argument.empty() && argument[0] == L'-')
            {
                const std::wstring name = argument.substr(1);
                const OptionInfo* info = FindOption(name);
                if (info == nullptr)
                    throw InvalidArgumentException(name);
                if (info->argumentCount >= argc - i)
                    throw NotEnoughArgumentException(name);
                OptionValue option{*info, {}};
                for (int value = 0; value < info->argumentCount; ++value)
                    option.values.push_back(argv[++i]);
                options.SetOption(option);
                continue;
            }
            const std::wstring::size_type equals = argument.find(L'=');
            if (equals == std::wstring::npos)
                continue;
            const std::wstring id = argument.substr(0, equals);
            if (id.empty())
            {
                // A bank holds no property without a name; the value is not shown, as
                // no value given here is.
                InstallLog::Warn(L"Ignored a command-line property without a name.");
                continue;
            }
            if (IsEngineReservedPropertyId(id))
            {
                ok = false;
                failure.titleId = L"#InvalidCommandLineArgument#";
                failure.message = id;
                failure.explanation = L"Property \"" + id +
                                      L"\" cannot be set from the command line: ids beginning with \"$\" "
                                      L"belong to the engine.";
                break;
            }
            // The value may be a password: which properties are hidden is not known yet.
            InstallLog::Debug(L"Parsed property: " + id + L" = ********");
            options.GetPropertyBank()->setValue(id, argument.substr(equals + 1));
        }
    }
    catch (const InvalidArgumentException& exception)
    {
        ok = false;
        failure.titleId = L"#InvalidCommandLineArgument#";
        failure.message = MaskOptionValue(exception.GetText());
    }
    catch (const NotEnoughArgumentException& exception)
    {
        ok = false;
        failure.titleId = L"#WrongNumberCmdLineArgs#";
        failure.message = exception.GetText();
    }
    if (!ok)
        ReportParseFailure(options, failure, provider);
    return options;
}

std::wstring GetLogFilePath(const CommandLineOptions& options)
{
    const std::vector<std::wstring>* logFolder = options.GetCommandOption(LOG_FILE);
    if (logFolder == nullptr)
    {
        const std::wstring stamp = GetTimestampString();
        const std::wstring base = PocoWrapper::Path::temp() + stamp;
        std::wstring folder = MakeRunLogFolder(PocoWrapper::Path::temp(), stamp);
        if (folder.empty())
        {
            InstallLog::Error(L"GetLogFilePath: Failed to create directory : " + base);
            // Every name of this second taken (another user can take them all in a shared
            // temporary folder), or none can be made: the run's own folder takes the log,
            // where no one else can have put anything in its way. Never a path the run did
            // not make.
            const std::wstring own = GetRunTemporaryFolder();
            folder = own.empty() ? std::wstring() : MakeRunLogFolder(own, stamp);
            if (folder.empty())
                return std::wstring();
            InstallLog::Warn(L"Writing the log into the run's own temporary folder instead: " + folder);
        }
        InstallLog::Info(L"Creating logging folder : " + folder);
        return AddTrailingBackslash(folder) + LogFileName;
    }
    // A folder the user names may be shared by several runs, as the user chose.
    const std::wstring folder = logFolder->front();
    if (!PocoWrapper::File(folder).exists())
    {
        InstallLog::Info(L"Creating logging folder : " + folder);
        if (!PocoWrapper::File(folder).createDirectories())
            InstallLog::Error(L"GetLogFilePath: Failed to create directory : " + folder);
    }
    return AddTrailingBackslash(folder) + LogFileName;
}

bool IsSilentRun(const CommandLineOptions& options)
{
    return options.HasOption(SILENT) || options.HasOption(READ_RESPONSE_FILE);
}

bool HasDebugFlag(const CommandLineOptions& options, const std::wstring& flag)
{
    const std::wstring wanted = PocoWrapper::toLower(flag);
    const std::vector<std::wstring>* flags = options.GetCommandOption(DEBUG_FLAGS);
    if (flags == nullptr)
        return false;
    const PocoWrapper::StringTokenizer tokens(flags->front(), L";",
                                              PocoWrapper::StringTokenizer::TOK_IGNORE_EMPTY |
                                                  PocoWrapper::StringTokenizer::TOK_TRIM);
    for (std::size_t i = 0; i < tokens.count(); ++i)
    {
        if (PocoWrapper::toLower(tokens[i]) == wanted)
            return true;
    }
    return false;
}

boost::shared_ptr<OptionValueMap> GetOptionValueMap(const CommandLineOptions& options)
{
    const boost::shared_ptr<OptionValueMap> optionValues = boost::make_shared<OptionValueMap>();
    for (const OptionInfo* info = GetOptionTable(); info->id != NO_OPTION; ++info)
    {
        const std::vector<std::wstring>* values = options.GetCommandOption(info->id);
        if (values != nullptr)
            (*optionValues)[info->id] = info->argumentCount > 0 ? values->front() : std::wstring();
    }
    return optionValues;
}

void SetOptionValue(OptionValueMap& optionValues, OptionIds id, const std::wstring& value)
{
    optionValues[id] = value;
}

DoTypeOption GetDoTypeOption(const OptionValueMap& optionValues)
{
    for (const OptionIds id : DoTypeOptions)
    {
        const auto found = optionValues.find(id);
        if (found != optionValues.end())
            return DoTypeOption{id, found->second};
    }
    return DoTypeOption{NO_OPTION, std::wstring()};
}

void SetDoTypeOption(OptionValueMap& optionValues, OptionIds newDoTypeOption, const DUID& productId)
{
    VELMORA_ASSERT(newDoTypeOption == DO_INSTALL || newDoTypeOption == DO_UNINSTALL ||
                   newDoTypeOption == DO_REPAIR || newDoTypeOption == DO_RESUME);
    for (const OptionIds id : DoTypeOptions)
        optionValues.erase(id);
    optionValues[newDoTypeOption] = productId.w_str();
}

ResolvedID TrimProductIdRevision(const CommandLineOptions& options,
                                 const boost::shared_ptr<IPropertyProvider>& provider)
{
    for (const OptionIds id : {DO_UNINSTALL, DO_INSTALL, DO_REPAIR, DO_RESUME})
    {
        const std::vector<std::wstring>* values = options.GetCommandOption(id);
        if (values == nullptr)
            continue;
        std::wstring productId = values->front();
        const std::wstring::size_type comma = productId.rfind(L',');
        if (comma != std::wstring::npos)
        {
            InstallLog::Info(L"Trimming revision from product id: " + productId);
            productId.erase(comma);
        }
        return ResolvedID(productId);
    }
    if (provider)
        return ResolvedID(provider->getValue(ProductProperty));
    return ResolvedID();
}

boost::shared_ptr<BasicPropertyBank> MergeCommandLineProperties(
    const CommandLineOptions& options, const boost::shared_ptr<IPropertyProvider>& provider)
{
    const boost::shared_ptr<BasicPropertyBank> merged = boost::make_shared<BasicPropertyBank>();
    std::set<std::wstring> commandLineIds;
    if (const boost::shared_ptr<BasicPropertyBank> bank = options.GetPropertyBank())
    {
        const boost::shared_ptr<std::vector<std::wstring>> ids = bank->getPropertyIds();
        for (const std::wstring& id : *ids)
        {
            const std::wstring lowered = ToLowerAscii(id);
            commandLineIds.insert(lowered);
            merged->setValue(lowered, bank->getValue(id));
        }
    }
    if (provider)
    {
        const boost::shared_ptr<std::vector<std::wstring>> ids = provider->getPropertyIds();
        for (const std::wstring& id : *ids)
        {
            const std::wstring lowered = ToLowerAscii(id);
            const std::wstring::size_type dollar = lowered.find(L'$');
            const std::wstring name = dollar == std::wstring::npos ? lowered : lowered.substr(dollar + 1);
            const std::wstring value = provider->getValue(lowered);
            merged->setValue(commandLineIds.count(name) != 0 ? name : lowered, value);
        }
    }
    return merged;
}

void LogUsage()
{
    // A refused command line may have no log file to show the listing in.
    InstallLog::Notice(L"Usage:");
    for (const OptionInfo* info = GetOptionTable(); info->id != NO_OPTION; ++info)
    {
        InstallLog::Notice(std::wstring(L"-") + info->name + L" " + info->description + L" " +
                           std::to_wstring(info->argumentCount));
    }
}
