#include "setuplib/XmlUtils.h"

#include "PocoWrapper/File.h"
#include "platform/FileError.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "platform/Utf8Codec.h"
#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"

#include <Poco/Mutex.h>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

XmlBytes::XmlBytes(const char* first, const char* last)
{
    resize(static_cast<std::size_t>(last - first));
    std::copy(first, last, m_bytes.get());
}

XmlBytes::XmlBytes(XmlBytes&& other) noexcept
    : m_bytes(std::move(other.m_bytes)), m_size(other.m_size), m_capacity(other.m_capacity)
{
    other.m_size = 0;
    other.m_capacity = 0;
}

XmlBytes& XmlBytes::operator=(XmlBytes&& other) noexcept
{
    m_bytes = std::move(other.m_bytes);
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    other.m_size = 0;
    other.m_capacity = 0;
    return *this;
}

void XmlBytes::resize(std::size_t size)
{
    if (size > m_capacity)
    {
        std::unique_ptr<char[]> grown(new char[size]); // uninitialised: the caller fills it
        std::copy(m_bytes.get(), m_bytes.get() + m_size, grown.get());
        m_bytes = std::move(grown);
        m_capacity = size;
    }
    m_size = size;
}

namespace
{
std::string NameOf(const rapidxml::xml_base<char>* node)
{
    return std::string(node->name(), node->name_size());
}

// Offset of the error position in the parsed text; npos when it lies outside it.
std::size_t ErrorOffset(const rapidxml::parse_error& error, const boost::shared_ptr<XmlText>& text)
{
    const char* where = error.where<char>();
    if (!text || where == nullptr || where < text->data() || where > text->data() + text->size())
        return std::string::npos;
    return static_cast<std::size_t>(where - text->data());
}

// One more than the line feeds before offset (the whole text when offset is npos).
std::size_t LineAt(const char* bytes, std::size_t size, std::size_t offset)
{
    const std::size_t end = std::min(offset, size);
    return static_cast<std::size_t>(std::count(bytes, bytes + end, '\n')) + 1;
}

// Reads a whole regular file in one go, adding a terminating zero. A folder, device or
// pipe is refused: its size says nothing about what a read would give. The files come
// from install media, so the open must never wait: opening a named pipe for reading
// blocks until a writer comes, unless it is opened non-blocking. For the regular file
// that passes the check the flag changes nothing.
//
// The buffer holds the size the file has when opened and one byte more: a read that
// fills that byte shows the file grew meanwhile, and only then does the buffer grow.
// So a file that keeps its size costs its size once, not twice or three times. A read
// that leaves the byte unfilled and brings the bytes to that size has reached the end
// the file had when opened, so the read that would come back empty to confirm it is
// left out: a media load reads thousands of small files, and on a virtual machine each
// call into the system costs about as much as reading a small file's bytes.
//
// The path goes to the system from one buffer kept by the thread. A media load builds
// each path anew while the models it keeps grow the heap, so the path would sit on a
// page the kernel has not read from before, and on a virtual machine the kernel's first
// read of a page can cost as much as the rest of the open.
//
// False when the file cannot be read, with the error number in `error` (0 for an entry
// that is no regular file).
bool ReadRegularFile(const std::string& path, XmlBytes& bytes, int& error)
{
    const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
    thread_local std::string t_path;
    t_path.assign(path);
    const Platform::ScopedDescriptor fd(
        *fileSystem, fileSystem->Open(AT_FDCWD, t_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0));
    error = 0;
    struct stat status;
    if (fd.get() < 0 || fileSystem->Status(fd.get(), "", status, AT_EMPTY_PATH) != 0)
    {
        error = errno;
        return false;
    }
    if (!S_ISREG(status.st_mode))
        return false;
    bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t filled = 0;
    for (;;)
    {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2); // the file grew while being read
        const ssize_t got = fileSystem->Read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            error = errno;
            return false;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
        if (filled == static_cast<std::size_t>(status.st_size) && filled < bytes.size())
            break;
    }
    // The last read left room for the zero.
    bytes.resize(filled + 1);
    bytes[filled] = '\0';
    return true;
}

// Loading a media folder reads thousands of small files, each needing two large blocks:
// its bytes and a document with a 64 KiB node pool. With glibc every large request first
// consolidates the heap's small free chunks, which made those two allocations the bulk
// of loading. A few released blocks of each kind are kept and handed out again.
template <class T> class RecyclePool
{
  public:
    std::unique_ptr<T> Take()
    {
        Poco::FastMutex::ScopedLock lock(m_mutex);
        if (m_free.empty())
            return std::unique_ptr<T>(new T());
        std::unique_ptr<T> item = std::move(m_free.back());
        m_free.pop_back();
        return item;
    }

    void Give(std::unique_ptr<T> item)
    {
        Poco::FastMutex::ScopedLock lock(m_mutex);
        if (m_free.size() < Kept)
            m_free.push_back(std::move(item));
    }

  private:
    static constexpr std::size_t Kept = 4;
    Poco::FastMutex m_mutex;
    std::vector<std::unique_ptr<T>> m_free;
};

// Never destroyed: documents of models kept in statics may be released at exit.
RecyclePool<rapidxml::xml_document<char>>& DocumentPool()
{
    static auto* pool = new RecyclePool<rapidxml::xml_document<char>>;
    return *pool;
}

RecyclePool<XmlBytes>& BufferPool()
{
    static auto* pool = new RecyclePool<XmlBytes>;
    return *pool;
}

// Buffers above this size are freed rather than kept, so one huge file does not pin
// its memory for the rest of the run.
const std::size_t LargestKeptBuffer = 4 * 1024 * 1024;

boost::shared_ptr<XmlText> MakeText(XmlBytes bytes)
{
    return boost::shared_ptr<XmlText>(new XmlText(std::move(bytes)), [](XmlText* text) {
        std::unique_ptr<XmlBytes> buffer(new XmlBytes(text->Release()));
        delete text;
        if (buffer->capacity() <= LargestKeptBuffer)
        {
            buffer->clear();
            BufferPool().Give(std::move(buffer));
        }
    });
}

boost::shared_ptr<rapidxml::xml_document<char>> MakeDocument()
{
    return boost::shared_ptr<rapidxml::xml_document<char>>(
        DocumentPool().Take().release(), [](rapidxml::xml_document<char>* document) {
            document->clear();
            DocumentPool().Give(std::unique_ptr<rapidxml::xml_document<char>>(document));
        });
}

// RapidXml descends one call level per element level, so a file nested deeply enough
// exhausts the stack before any reader sees it. No file the engine reads nests anywhere
// near this deep.
const std::size_t MaxElementNesting = 1024;

const char* Find(const char* from, const char* end, const char* what)
{
    const std::size_t length = std::strlen(what);
    const char* found = std::search(from, end, what, what + length);
    return found == end ? nullptr : found + length;
}

// The end of the start tag whose "<" is at, past quoted attribute values (which may
// hold ">"); null when the text ends first.
const char* EndOfTag(const char* at, const char* end)
{
    for (const char* next = at + 1; next < end; ++next)
    {
        const char c = *next;
        if (c == '>')
            return next;
        if (c == '"' || c == '\'')
        {
            next =
                static_cast<const char*>(std::memchr(next + 1, c, static_cast<std::size_t>(end - next - 1)));
            if (next == nullptr)
                return nullptr;
        }
    }
    return nullptr;
}

// True when no element of the text lies deeper than MaxElementNesting. Comments,
// CDATA, processing instructions, declarations and quoted attribute values are passed
// over; an unterminated construct ends the scan (the parser reports it).
bool IsNestingWithinLimit(const char* text, std::size_t size)
{
    const char* end = text + size;
    // Nesting deeper than the limit takes more element starts than the limit, each
    // with its own "<": counting them settles nearly every file the engine reads.
    std::size_t starts = 0;
    for (const char* next = text;
         starts <= MaxElementNesting &&
         (next = static_cast<const char*>(std::memchr(next, '<', static_cast<std::size_t>(end - next)))) !=
             nullptr;
         ++next)
        ++starts;
    if (starts <= MaxElementNesting)
        return true;
    const char* at = text;
    std::size_t depth = 0;
    while ((at = static_cast<const char*>(std::memchr(at, '<', static_cast<std::size_t>(end - at)))) !=
           nullptr)
    {
        const std::size_t left = static_cast<std::size_t>(end - at);
        if (left >= 4 && std::memcmp(at, "<!--", 4) == 0)
            at = Find(at + 4, end, "-->");
        else if (left >= 9 && std::memcmp(at, "<![CDATA[", 9) == 0)
            at = Find(at + 9, end, "]]>");
        else if (left >= 2 && (at[1] == '?' || at[1] == '!'))
            at = Find(at + 2, end, at[1] == '?' ? "?>" : ">");
        else if (left >= 2 && at[1] == '/')
        {
            depth -= depth > 0 ? 1 : 0;
            at = Find(at + 2, end, ">");
        }
        else
        {
            const char* close = EndOfTag(at, end);
            if (close == nullptr)
                return true;
            if (close[-1] != '/' && ++depth > MaxElementNesting)
                return false;
            at = close + 1;
        }
        if (at == nullptr)
            return true;
    }
    return true;
}

void WriteParseErrorLines(const rapidxml::parse_error& error, const std::string& path, std::size_t line)
{
    InstallLog::Error("Parse error in file " + path + ", line: " + std::to_string(line));
    InstallLog::Error(std::string("Error - ") + (error.what() ? error.what() : ""));
}

// LogXmlParseError on the UTF-8 path, as the loader has it.
void LogParseError(const rapidxml::parse_error& error, const std::string& path,
                   const boost::shared_ptr<XmlText>& text)
{
    // Read again the same way as it was loaded, so that the second open cannot wait
    // either. Both buffers end in the terminating zero.
    XmlBytes reread;
    int readError = 0;
    if (text && ReadRegularFile(path, reread, readError) && reread.size() == text->size())
    {
        WriteParseErrorLines(error, path, LineAt(reread.data(), reread.size() - 1, ErrorOffset(error, text)));
        return;
    }
    const std::size_t size = text ? text->size() : 0;
    WriteParseErrorLines(error, path, LineAt(text ? text->data() : "", size, ErrorOffset(error, text)));
}

LoadedXmlDocument Load(const std::string& path, const std::string& rootName, bool isMissingSilent)
{
    XmlBytes bytes = std::move(*BufferPool().Take());
    int readError = 0;
    if (!ReadRegularFile(path, bytes, readError))
    {
        // A file the failing disk did not give is no file that is not there: the run
        // must not go on as if it were.
        if (Platform::IsDiskFailure(readError))
        {
            InstallLog::Error("Could not open file " + path);
            Platform::ThrowFileError(path, readError);
        }
        if (!isMissingSilent || PocoWrapper::File(path).exists())
            InstallLog::Error("Could not open file " + path);
        return LoadedXmlDocument();
    }
    const boost::shared_ptr<XmlText> text = MakeText(std::move(bytes));
    if (!IsNestingWithinLimit(text->data(), text->size() - 1))
    {
        InstallLog::Error("This file '" + path + "' nests its elements more than " +
                          std::to_string(MaxElementNesting) + " levels deep");
        return LoadedXmlDocument();
    }
    const boost::shared_ptr<rapidxml::xml_document<char>> document = MakeDocument();
    try
    {
        document->parse<rapidxml::parse_default>(text->data());
    }
    catch (const rapidxml::parse_error& error)
    {
        // Parsing wrote into the text, line feeds included; the line is counted in the
        // file as it stands on disk. Copying every file before parsing would cost each
        // successful load for the sake of the rare failing one.
        LogParseError(error, path, text);
        return LoadedXmlDocument();
    }

    rapidxml::xml_node<char>* root = document->first_node(rootName.c_str(), rootName.size());
    if (root == nullptr)
    {
        InstallLog::Error("This file '" + path + "' does not have a root named '" + rootName + "'");
        return LoadedXmlDocument();
    }

    LoadedXmlDocument loaded;
    loaded.document = document;
    loaded.text = text;
    loaded.root = root;
    return loaded;
}

} // namespace

LoadedXmlDocument LoadXmlDocument(const std::wstring& path, const std::string& rootName)
{
    return Load(ToUtf8String(path), rootName, false);
}

LoadedXmlDocument LoadXmlDocument(const std::string& path, const std::string& rootName)
{
    return Load(path, rootName, false);
}

LoadedXmlDocument LoadXmlDocumentIfExists(const std::string& path, const std::string& rootName)
{
    return Load(path, rootName, true);
}

void LogXmlParseError(const rapidxml::parse_error& error, const std::wstring& path,
                      const boost::shared_ptr<XmlText>& text, const std::string& unparsedText)
{
    WriteParseErrorLines(error, ToUtf8String(path),
                         LineAt(unparsedText.data(), unparsedText.size(), ErrorOffset(error, text)));
}

void LogXmlParseError(const rapidxml::parse_error& error, const std::wstring& path,
                      const boost::shared_ptr<XmlText>& text)
{
    LogParseError(error, ToUtf8String(path), text);
}

namespace
{
const rapidxml::xml_attribute<char>* FindAttribute(const rapidxml::xml_node<char>* element,
                                                   std::string_view name)
{
    VELMORA_ASSERT(element != nullptr);
    return element->first_attribute(name.data(), name.size());
}

std::wstring ValueOf(const rapidxml::xml_attribute<char>* attribute)
{
    return Platform::DecodeUtf8(attribute->value(), attribute->value_size());
}
} // namespace

boost::shared_ptr<std::wstring> GetAttributeValue(const rapidxml::xml_node<char>* element,
                                                  std::string_view name)
{
    const rapidxml::xml_attribute<char>* attribute = FindAttribute(element, name);
    if (attribute == nullptr)
        return boost::shared_ptr<std::wstring>();
    return boost::make_shared<std::wstring>(ValueOf(attribute));
}

// The two below decode the value straight into the text they return: no shared copy
// is made only to be copied again.
std::wstring GetRequiredAttributeValue(const rapidxml::xml_node<char>* element, std::string_view name,
                                       std::string_view context)
{
    if (const rapidxml::xml_attribute<char>* attribute = FindAttribute(element, name))
        return ValueOf(attribute);
    InstallLog::Error(std::string(context) + ": " + NameOf(element) + " element missing '" +
                      std::string(name) + "' attribute.");
    return std::wstring();
}

std::wstring GetOptionalAttributeValue(const rapidxml::xml_node<char>* element, std::string_view name)
{
    const rapidxml::xml_attribute<char>* attribute = FindAttribute(element, name);
    return attribute ? ValueOf(attribute) : std::wstring();
}

rapidxml::xml_node<char>* GetSingleChildElement(const rapidxml::xml_node<char>* element,
                                                const std::string& name)
{
    return GetSingleChildElement(element, name.data(), name.size());
}

rapidxml::xml_node<char>* GetSingleChildElement(const rapidxml::xml_node<char>* element, const char* name,
                                                std::size_t nameSize)
{
    VELMORA_ASSERT(element != nullptr);
    rapidxml::xml_node<char>* found = nullptr;
    for (rapidxml::xml_node<char>* child = element->first_node(); child != nullptr;
         child = child->next_sibling())
    {
        if (child->type() != rapidxml::node_element ||
            (nameSize != 0 &&
             (child->name_size() != nameSize || std::memcmp(child->name(), name, nameSize) != 0)))
            continue;
        if (found == nullptr)
        {
            found = child;
            continue;
        }
        if (nameSize == 0)
            InstallLog::Error("GetSingleChildElement(): " + NameOf(element) +
                              " element unexpectedly has >1 child element.");
        else
            InstallLog::Error("GetSingleChildElement(): " + NameOf(element) +
                              " element unexpectedly has >1 child element with name " +
                              std::string(name, nameSize) + ".");
        break;
    }
    return found;
}
