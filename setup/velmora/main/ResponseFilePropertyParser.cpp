#include "velmora/main/ResponseFilePropertyParser.h"

#include "PocoWrapper/File.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "platform/Utf8Codec.h"
#include "properties/BasicPropertyBank.h"
#include "properties/EmptyPropertyProvider.h"
#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"
#include "velmora/main/CommandLineOptionUtil.h"
#include "velmora/main/DriverMessages.h"
#include "velmora/main/EngineExceptions.h"
#include "velmora/main/EngineExitCode.h"

#include <boost/make_shared.hpp>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
/// The whole file through the file seam; false, with the reason, when it cannot be
/// opened as a regular file or a read fails. Opened without waiting, so a named pipe
/// cannot hold the run.
bool ReadWholeFile(const std::string& path, std::string& content, std::string& reason)
{
    const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
    Platform::ScopedDescriptor fd(
        *fileSystem, fileSystem->Open(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
    struct stat status
    {
    };
    if (fd.get() < 0 || fileSystem->Status(fd.get(), "", status, AT_EMPTY_PATH) != 0)
    {
        reason = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode))
    {
        reason = "not a regular file";
        return false;
    }
    content.clear();
    content.resize(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t filled = 0;
    for (;;)
    {
        if (filled == content.size())
            content.resize(content.size() * 2);
        const ssize_t count = fileSystem->Read(fd.get(), &content[filled], content.size() - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
        {
            reason = std::strerror(errno);
            return false;
        }
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    content.resize(filled);
    return true;
}
} // namespace

ResponseFilePropertyParser::ResponseFilePropertyParser(const std::wstring& fileName)
    : m_fileName(fileName), m_propertyBank(boost::make_shared<BasicPropertyBank>())
{
    bool exists = false;
    try
    {
        exists = !fileName.empty() && PocoWrapper::File(fileName).exists();
    }
    catch (const std::exception& exception)
    {
        InstallLog::Error(exception.what());
    }
    if (!exists)
        throw FileNotFoundException(fileName);
}

void ResponseFilePropertyParser::parse()
{
    std::string content;
    std::string reason;
    if (!ReadWholeFile(ToUtf8String(m_fileName), content, reason))
    {
        InstallLog::Error(L"Cannot read the property file \"" + m_fileName + L"\": " + ToWideString(reason));
        throw FileNotFoundException(m_fileName);
    }
    const char* line = content.data();
    const char* const end = line + content.size();
    // Many editors begin a UTF-8 file with a byte-order mark; it is no part of the first
    // line's name, which would otherwise be a property nobody asked for.
    static const char ByteOrderMark[] = "\xEF\xBB\xBF";
    if (content.compare(0, 3, ByteOrderMark) == 0)
        line += 3;
    for (std::size_t number = 1; line < end; ++number)
    {
        const char* feed =
            static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
        const char* lineEnd = feed != nullptr ? feed : end;
        ParseLine(line, static_cast<std::size_t>(lineEnd - line), number);
        line = feed != nullptr ? feed + 1 : end;
    }
}

void ResponseFilePropertyParser::ParseLine(const char* line, std::size_t length, std::size_t number)
{
    if (length > 0 && line[length - 1] == '\r')
        --length;
    const char* equals = static_cast<const char*>(std::memchr(line, '=', length));
    if (equals == nullptr)
        return;
    // Decoding would turn bytes that are no text into U+FFFD: a name or value nobody
    // wrote, the same for any two such texts, so each part is checked as it is decoded.
    // The line's text is not shown: its value may be a password.
    const std::size_t nameLength = static_cast<std::size_t>(equals - line);
    std::wstring& name = m_name;
    if (!Platform::DecodeValidUtf8(line, nameLength, name) ||
        !Platform::DecodeValidUtf8(equals + 1, length - nameLength - 1, m_value))
    {
        InstallLog::Error(L"Line " + std::to_wstring(number) + L" of \"" + m_fileName +
                          L"\" is not UTF-8 text; the file cannot be used.");
        m_invalidTextLines.push_back(number);
        return;
    }
    if (name.empty())
    {
        // A bank holds no property without an id.
        InstallLog::Warn(L"Ignored a property without a name in \"" + m_fileName + L"\".");
        return;
    }
    if (IsEngineReservedPropertyId(name))
    {
        InstallLog::Error(L"Property \"" + name + L"\" cannot be set from response file \"" + m_fileName +
                          L"\": ids beginning with \"$\" belong to the engine.");
        m_refusedIds.push_back(name);
        return;
    }
    m_propertyBank->setValue(name, m_value);
}

boost::shared_ptr<BasicPropertyBank> ResponseFilePropertyParser::getPropertyBank()
{
    return m_propertyBank;
}

PhaseResult LoadResponseFileProperties(const CommandLineOptions& options,
                                       const boost::shared_ptr<InstallData>& installData,
                                       boost::shared_ptr<IPropertyProvider>& properties)
{
    VELMORA_ASSERT(installData);
    properties.reset();
    if (!options.HasOption(READ_RESPONSE_FILE))
    {
        properties = EmptyPropertyProvider::GetInstance();
        return PhaseResult::GoOn();
    }
    const std::wstring fileName = options.FirstValue(READ_RESPONSE_FILE);
    InstallLog::Info(L"Using response file: " + fileName);
    try
    {
        ResponseFilePropertyParser parser(fileName);
        parser.parse();
        // The parser has named each line and id it refused.
        if (parser.HasInvalidText())
            return PhaseResult::EndWith(EngineExitCode::UnusableInput);
        if (parser.HasRefusedEngineProperties())
            return PhaseResult::EndWith(EngineExitCode::InvalidCommandLine);
        properties = parser.getPropertyBank();
        return PhaseResult::GoOn();
    }
    catch (const FileNotFoundException&)
    {
        ShowFatalMessage(installData, L"#ResponseFileNotFound#" + fileName);
        return PhaseResult::EndWith(EngineExitCode::UnusableInput);
    }
}
