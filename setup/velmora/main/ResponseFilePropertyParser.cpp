#include "velmora/main/ResponseFilePropertyParser.h"

#include "PocoWrapper/File.h"
#include "platform/FileError.h"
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

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace
{
/// A file read through the file seam a block at a time, so that a file of any size is
/// read through one buffer that stays in the processor's cache.
class BlockReader
{
  public:
    /// Opened without waiting, so a named pipe cannot hold the run. False, with the
    /// reason, when the file cannot be opened as a regular file.
    bool Open(const std::string& path, std::string& reason)
    {
        m_fd.reset(new Platform::ScopedDescriptor(
            *m_fileSystem, m_fileSystem->Open(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0)));
        struct stat status
        {
        };
        if (m_fd->get() < 0 || m_fileSystem->Status(m_fd->get(), "", status, AT_EMPTY_PATH) != 0)
        {
            m_error = errno;
            reason = std::strerror(m_error);
            return false;
        }
        if (!S_ISREG(status.st_mode))
        {
            reason = "not a regular file";
            return false;
        }
        return true;
    }

    /// Appends what the next read gives to the bytes not yet used, which move to the
    /// buffer's start (the buffer grows when they fill it: a line longer than a block, up
    /// to MaxBufferBytes, which holds the longest line the reader takes with its line end).
    /// False, with the reason, when the read fails; at the end of the file, true with
    /// AtEnd set.
    bool ReadMore(std::string& reason)
    {
        const std::size_t kept = m_filled - m_used;
        if (m_used > 0)
            std::memmove(m_buffer.get(), m_buffer.get() + m_used, kept);
        m_filled = kept;
        m_used = 0;
        if (m_filled == m_capacity)
        {
            VELMORA_ASSERT_MSG(m_capacity < MaxBufferBytes,
                               L"A line longer than the reader takes is read on.");
            const std::size_t capacity = std::min(m_capacity * 2, MaxBufferBytes);
            std::unique_ptr<char[]> larger(new char[capacity]);
            std::memcpy(larger.get(), m_buffer.get(), m_filled);
            m_buffer = std::move(larger);
            m_capacity = capacity;
        }
        for (;;)
        {
            const ssize_t count =
                m_fileSystem->Read(m_fd->get(), m_buffer.get() + m_filled, m_capacity - m_filled);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
            {
                m_error = errno;
                reason = std::strerror(m_error);
                return false;
            }
            m_atEnd = count == 0;
            m_filled += static_cast<std::size_t>(count);
            return true;
        }
    }

    bool AtEnd() const
    {
        return m_atEnd;
    }
    /// The error number of the last open or read that failed; 0 when none did.
    int Error() const
    {
        return m_error;
    }
    /// The bytes read and not yet used.
    const char* Begin() const
    {
        return m_buffer.get() + m_used;
    }
    const char* End() const
    {
        return m_buffer.get() + m_filled;
    }
    /// Marks the bytes up to here as used.
    void UseUpTo(const char* position)
    {
        m_used = static_cast<std::size_t>(position - m_buffer.get());
    }

    /// The longest line the buffer holds: the longest the reader takes, its carriage
    /// return and its line feed.
    static constexpr std::size_t MaxBufferBytes = ResponseFilePropertyParser::MaxLineBytes + 2;

  private:
    static const std::size_t BlockSize = 64 * 1024;

    const boost::shared_ptr<Platform::IFileSystem> m_fileSystem = Platform::GetFileSystem();
    std::unique_ptr<Platform::ScopedDescriptor> m_fd;
    std::size_t m_capacity = BlockSize;
    std::unique_ptr<char[]> m_buffer{new char[BlockSize]};
    std::size_t m_filled = 0;
    std::size_t m_used = 0;
    bool m_atEnd = false;
    int m_error = 0;
};

/// The byte-order mark U+FEFF in UTF-8.
const char ByteOrderMark[] = "\xEF\xBB\xBF";

/// Whether the bytes hold a byte-order mark. Text rarely holds its first byte at all, so
/// most lines are passed over in one search for that byte.
bool HoldsByteOrderMark(const char* text, std::size_t length)
{
    const char* const end = text + length;
    for (const char* at = text; at < end;)
    {
        at = static_cast<const char*>(std::memchr(at, ByteOrderMark[0], static_cast<std::size_t>(end - at)));
        if (at == nullptr)
            return false;
        if (end - at >= 3 && at[1] == ByteOrderMark[1] && at[2] == ByteOrderMark[2])
            return true;
        ++at;
    }
    return false;
}

/// Where the line that begins at `line` ends: at its first line feed or carriage return
/// (a carriage return and the line feed right after it end it together). `feed` keeps the
/// first line feed at or after `line` found so far (`end` for none; null before the first
/// search), so that a buffer of
/// lines ended by carriage returns alone is searched once, not once a line. Null when no
/// line end is in the buffer, or when its last byte is a carriage return and the next read
/// decides whether a line feed follows it (`atEnd`: nothing follows).
const char* FindLineEnd(const char* line, const char* end, bool atEnd, const char*& feed,
                        std::size_t& endLength)
{
    if (feed == nullptr || feed < line)
    {
        feed = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
        if (feed == nullptr)
            feed = end;
    }
    const char* const ret =
        static_cast<const char*>(std::memchr(line, '\r', static_cast<std::size_t>(feed - line)));
    if (ret == nullptr)
    {
        endLength = 1;
        return feed < end ? feed : nullptr;
    }
    if (ret + 1 == end && !atEnd)
        return nullptr;
    endLength = ret + 1 < end && ret[1] == '\n' ? 2 : 1;
    return ret;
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
    BlockReader reader;
    std::string reason;
    if (!reader.Open(ToUtf8String(m_fileName), reason))
        ReportUnreadable(reason, reader.Error());
    // Many editors begin a UTF-8 file with a byte-order mark; it is no part of the first
    // line's name, which would otherwise be a property nobody asked for. It is looked for
    // once three bytes are read (or the file ended before).
    bool startSeen = false;
    std::size_t number = 1;
    do
    {
        if (!reader.ReadMore(reason))
            ReportUnreadable(reason, reader.Error());
        const char* line = reader.Begin();
        const char* const end = reader.End();
        if (!startSeen)
        {
            if (end - line < 3 && !reader.AtEnd())
                continue;
            if (end - line >= 3 && std::memcmp(line, ByteOrderMark, 3) == 0)
                line += 3;
            startSeen = true;
        }
        const char* feed = nullptr;
        std::size_t endLength = 0;
        for (const char* lineEnd;
             (lineEnd = FindLineEnd(line, end, reader.AtEnd(), feed, endLength)) != nullptr;
             line = lineEnd + endLength)
        {
            if (!ParseLine(line, static_cast<std::size_t>(lineEnd - line), number++))
                return;
        }
        // A last line without a line end counts.
        if (reader.AtEnd() && line < end)
        {
            if (!ParseLine(line, static_cast<std::size_t>(end - line), number++))
                return;
            line = end;
        }
        else if (static_cast<std::size_t>(end - line) >= BlockReader::MaxBufferBytes)
        {
            // Longer than any line the reader takes, and no end in sight: no text a person
            // or the writer makes (a disk image, a file a power cut filled with zeros).
            // It is refused as what it holds first shows it to be, and nothing more is read.
            ParseLine(line, static_cast<std::size_t>(end - line), number);
            return;
        }
        reader.UseUpTo(line);
    } while (!reader.AtEnd());
}

void ResponseFilePropertyParser::ReportUnreadable(const std::string& reason, int error) const
{
    InstallLog::Error(L"Cannot read the property file \"" + m_fileName + L"\": " + ToWideString(reason));
    // A file the failing disk did not give is no input to refuse: the run fails.
    if (Platform::IsDiskFailure(error))
        Platform::ThrowFileError(ToUtf8String(m_fileName), error);
    throw FileNotFoundException(m_fileName);
}

void ResponseFilePropertyParser::RefuseLine(std::size_t number, const std::wstring& why)
{
    InstallLog::Error(L"Line " + std::to_wstring(number) + L" of \"" + m_fileName + L"\" " + why +
                      L"; the file cannot be used.");
    m_unusableLines.push_back(number);
}

void ResponseFilePropertyParser::RefuseLongLine(std::size_t number)
{
    RefuseLine(number, L"is longer than " + std::to_wstring(MaxLineBytes) + L" bytes");
}

bool ResponseFilePropertyParser::ParseLine(const char* line, std::size_t length, std::size_t number)
{
    // A file that holds a NUL byte, or a line longer than any the reader takes, is no
    // text file, whatever its lines hold: a file a power cut left full of zeros reads as
    // lines without "=", and skipping them would run with none of the answers it held.
    if (std::memchr(line, '\0', length) != nullptr)
    {
        RefuseLine(number, L"holds a NUL byte, which no text holds");
        return false;
    }
    if (length > MaxLineBytes)
    {
        RefuseLongLine(number);
        return false;
    }
    const char* equals = static_cast<const char*>(std::memchr(line, '=', length));
    if (equals == nullptr)
        return true;
    // Decoding would turn bytes that are no text into U+FFFD: a name or value nobody
    // wrote, the same for any two such texts, so each part is checked as it is decoded.
    // The line's text is not shown: its value may be a password.
    const std::size_t nameLength = static_cast<std::size_t>(equals - line);
    std::wstring& name = m_name;
    if (!Platform::DecodeValidUtf8(line, nameLength, name) ||
        !Platform::DecodeValidUtf8(equals + 1, length - nameLength - 1, m_value))
    {
        RefuseLine(number, L"is not UTF-8 text");
        return true;
    }
    // Only the file's start may hold a byte-order mark: one further on is what joining
    // two files leaves, or an editor's slip, and it would make a property nobody set
    // ("\uFEFFInstallDir") or a value nobody wrote.
    if (HoldsByteOrderMark(line, length))
    {
        RefuseLine(number, L"holds a byte-order mark (U+FEFF), which only the start of the file may hold");
        return true;
    }
    if (name.empty())
    {
        // A bank holds no property without an id.
        InstallLog::Warn(L"Ignored a property without a name in \"" + m_fileName + L"\".");
        return true;
    }
    if (IsEngineReservedPropertyId(name))
    {
        InstallLog::Error(L"Property \"" + name + L"\" cannot be set from response file \"" + m_fileName +
                          L"\": ids beginning with \"$\" belong to the engine.");
        m_refusedIds.push_back(name);
        return true;
    }
    m_propertyBank->setValue(name, m_value);
    return true;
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
        if (parser.HasUnusableLines())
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
