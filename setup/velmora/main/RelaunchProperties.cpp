#include "velmora/main/RelaunchProperties.h"

#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/IPropertyProvider.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "velmora/main/CommandLineOptionUtil.h"

#include <Poco/NumberParser.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Platform::IFileSystem;
using Platform::ScopedDescriptor;

// The file holds one run's properties; anything much larger is not one of ours.
const std::size_t MaximumFileSize = 64 * 1024 * 1024;

std::string SystemText(int error)
{
    return std::strerror(error);
}

/// The bytes of an open regular file, at most MaximumFileSize; false (errno set) when
/// it cannot be read or is larger.
bool ReadAll(IFileSystem& fileSystem, int fd, std::string& content)
{
    char buffer[16 * 1024];
    for (;;)
    {
        const ssize_t count = fileSystem.Read(fd, buffer, sizeof buffer);
        if (count == 0)
            return true;
        if (count < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        content.append(buffer, static_cast<std::size_t>(count));
        if (content.size() > MaximumFileSize)
        {
            errno = EFBIG;
            return false;
        }
    }
}

/// What the log of a failed start-up shows: the file of option `l`, as for a command
/// line that cannot be parsed (the run's log is not open yet).
void OpenLogOfOptions(const CommandLineOptions& options)
{
    if (const std::vector<std::wstring>* logFolder = options.GetCommandOption(LOG_FILE))
        InstallLog::AddFileLogTarget(JoinPath(logFolder->front(), L"velmora.log"), true,
                                     InstallLog::LevelFromInt(3));
}

/// The format line that begins every hand-over, with its line feed.
std::string FormatLine()
{
    return std::string(RelaunchPropertiesFormatName) + " " + std::to_string(RelaunchPropertiesFormatVersion) +
           "\n";
}

/// The descriptor a variable's text names: a decimal number; -1 for any other text.
int DescriptorNamed(const std::string& text)
{
    unsigned number = 0;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        !Poco::NumberParser::tryParseUnsigned(text, number) || number > INT_MAX)
        return -1;
    return static_cast<int>(number);
}
} // namespace

RelaunchPropertyList CollectRelaunchProperties(const boost::shared_ptr<IPropertyProvider>& provider)
{
    RelaunchPropertyList properties;
    if (!provider)
        return properties;
    const boost::shared_ptr<std::vector<std::wstring>> ids = provider->getPropertyIds();
    for (const std::wstring& id : *ids)
    {
        if (IsEngineReservedPropertyId(id))
        {
            InstallLog::Info(L"Not handed to the relaunched engine, which computes it itself: " + id);
            continue;
        }
        properties.emplace_back(id, provider->getValue(id));
    }
    return properties;
}

std::string EncodeRelaunchProperties(const RelaunchPropertyList& properties)
{
    std::string content = FormatLine();
    for (const auto& property : properties)
        content += ToUtf8String(property.first) + "=" + ToUtf8String(property.second) + '\0';
    return content;
}

bool ReadRelaunchProperties(int descriptor, RelaunchPropertyList& properties, std::string& failure)
{
    const boost::shared_ptr<IFileSystem> fileSystem = Platform::GetFileSystem();
    std::string content;
    {
        const ScopedDescriptor fd(*fileSystem, descriptor);
        struct stat status = {};
        if (fileSystem->Status(fd.get(), "", status, AT_EMPTY_PATH) != 0)
        {
            failure = SystemText(errno);
            return false;
        }
        // Made by an engine of this user for this user alone, and named by no path: any
        // other file is not one this engine may take properties (or hidden values) from.
        if (!S_ISREG(status.st_mode) || status.st_uid != geteuid() ||
            (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        {
            failure = "not a private file of this user";
            return false;
        }
        if (status.st_nlink != 0)
        {
            failure = "a file a path names, not one handed over";
            return false;
        }
        if (::lseek(fd.get(), 0, SEEK_SET) != 0 || !ReadAll(*fileSystem, fd.get(), content))
        {
            failure = SystemText(errno);
            return false;
        }
    }
    return DecodeRelaunchProperties(content, properties, failure);
}

bool DecodeRelaunchProperties(const std::string& content, RelaunchPropertyList& properties,
                              std::string& failure)
{
    // Format 0, the first engines', has no format line: its records begin at once. A
    // format line is the format's name, a blank and a version, before any NUL byte or
    // "=": no record of format 0 begins so (a record holds "=" before its NUL).
    const std::string name = std::string(RelaunchPropertiesFormatName) + " ";
    const std::string::size_type lineEnd = content.find('\n');
    std::string::size_type start = 0;
    if (content.compare(0, name.size(), name) == 0 && lineEnd != std::string::npos &&
        content.find_first_of(std::string("=\0", 2), name.size()) > lineEnd)
    {
        const std::string version = content.substr(name.size(), lineEnd - name.size());
        if (version.empty() || version.size() > 9 || version[0] == '0' ||
            version.find_first_not_of("0123456789") != std::string::npos)
        {
            failure = "no hand-over this engine reads: its format line \"" + content.substr(0, lineEnd) +
                      "\" names no format version (not one an engine made)";
            return false;
        }
        if (std::stoi(version) > RelaunchPropertiesFormatVersion)
        {
            failure = "a hand-over in format " + version + "; this engine reads formats 0 to " +
                      std::to_string(RelaunchPropertiesFormatVersion) +
                      " (the relaunching engine is a newer one)";
            return false;
        }
        start = lineEnd + 1;
    }
    // Every record ends with a NUL byte: bytes after the last one are a record cut short,
    // or no engine's hand-over.
    if (content.size() > start && content.back() != '\0')
    {
        failure = "no hand-over this engine reads: it ends inside a record (no NUL byte after its last "
                  "record)";
        return false;
    }

    for (std::string::size_type end; (end = content.find('\0', start)) != std::string::npos; start = end + 1)
    {
        const std::string record = content.substr(start, end - start);
        const std::string::size_type equals = record.find('=');
        if (equals == std::string::npos)
            properties.emplace_back(ToWideString(record), std::wstring());
        else
            properties.emplace_back(ToWideString(record.substr(0, equals)),
                                    ToWideString(record.substr(equals + 1)));
    }
    return true;
}

PhaseResult LoadRelaunchProperties(const CommandLineOptions& options)
{
    const char* variable = std::getenv(RelaunchPropertiesVariable);
    if (variable == nullptr)
        return PhaseResult::GoOn();
    const std::string text = variable;
    // Whatever this engine starts later must not find it.
    unsetenv(RelaunchPropertiesVariable);
    const boost::shared_ptr<BasicPropertyBank> bank = options.GetPropertyBank();
    if (!bank)
        return PhaseResult::GoOn();

    RelaunchPropertyList properties;
    std::string failure = "the variable names no descriptor";
    const int descriptor = DescriptorNamed(text);
    // Reading closes the descriptor: one of the engine's own standard streams is refused
    // first, so that the refusal still reaches the terminal.
    if (descriptor >= 0 && descriptor <= STDERR_FILENO)
        failure = "descriptor " + text + " is one of the engine's standard streams, not a hand-over";
    if (descriptor <= STDERR_FILENO || !ReadRelaunchProperties(descriptor, properties, failure))
    {
        OpenLogOfOptions(options);
        InstallLog::Error("Cannot read the properties handed over by the relaunching engine on descriptor " +
                          text);
        InstallLog::Error("  " + failure);
        return PhaseResult::EndWith(EngineExitCode::UnusableInput);
    }
    for (const auto& property : properties)
    {
        if (property.first.empty())
        {
            InstallLog::Warn(L"Ignored a relaunch property without a name.");
            continue;
        }
        if (IsEngineReservedPropertyId(property.first))
        {
            OpenLogOfOptions(options);
            InstallLog::Error(L"Property \"" + property.first +
                              L"\" cannot be handed over by a relaunching engine: ids beginning with \"$\" "
                              L"belong to the engine.");
            return PhaseResult::EndWith(EngineExitCode::InvalidCommandLine);
        }
        InstallLog::Debug(L"Relaunch property: " + property.first + L" = ********");
        bank->setValue(property.first, property.second);
    }
    return PhaseResult::GoOn();
}
