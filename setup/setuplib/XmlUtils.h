// Loading whole XML files with RapidXml and the small accessors every seed reader uses.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <memory>
#include <rapidxml/rapidxml.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// A byte buffer that leaves what it grows by uninitialised, where a vector would zero
/// it: a file read fills the buffer at once, so nothing is written twice. Growing keeps
/// the bytes held; shrinking keeps the memory for the next use.
class XmlBytes
{
  public:
    XmlBytes() = default;
    /// A copy of [first, last).
    XmlBytes(const char* first, const char* last);
    XmlBytes(XmlBytes&& other) noexcept;
    XmlBytes& operator=(XmlBytes&& other) noexcept;
    XmlBytes(const XmlBytes&) = delete;
    XmlBytes& operator=(const XmlBytes&) = delete;

    char* data()
    {
        return m_bytes.get();
    }
    const char* data() const
    {
        return m_bytes.get();
    }
    std::size_t size() const
    {
        return m_size;
    }
    std::size_t capacity() const
    {
        return m_capacity;
    }
    char& operator[](std::size_t index)
    {
        return m_bytes[index];
    }
    void resize(std::size_t size);
    void clear()
    {
        m_size = 0;
    }

  private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

/// The bytes of a loaded XML file followed by one terminating zero (counted by size()).
/// RapidXml parses it in place, so after a parse it no longer holds the file as read.
class XmlText
{
  public:
    explicit XmlText(XmlBytes bytes) : m_bytes(std::move(bytes))
    {
    }
    char* data()
    {
        return m_bytes.data();
    }
    const char* data() const
    {
        return m_bytes.data();
    }
    std::size_t size() const
    {
        return m_bytes.size();
    }
    /// Hands the bytes over (for reuse of their memory), leaving the text empty.
    XmlBytes Release()
    {
        return std::move(m_bytes);
    }

  private:
    XmlBytes m_bytes;
};

/// A parsed XML file. The document's names and values point into text, which therefore
/// lives as long as the document; copies share both. Empty (no document, no text, null
/// root) when the file could not be read or parsed or lacked the expected root.
struct LoadedXmlDocument
{
    boost::shared_ptr<rapidxml::xml_document<char>> document;
    boost::shared_ptr<XmlText> text;
    rapidxml::xml_node<char>* root = nullptr;
};

/// Reads and parses the whole file (RapidXml's default flags, in place) and finds the
/// top-level element named rootName. A file that cannot be read, cannot be parsed or has
/// no such root gives an empty result after its error lines, except that a read the disk
/// fails (Platform::IsDiskFailure) raises the Poco file exception of its error after the
/// line "Could not open file <path>".
LoadedXmlDocument LoadXmlDocument(const std::wstring& path, const std::string& rootName);

/// As above for a path already in UTF-8 (as the file system takes it): readers that
/// also test the file first convert its path once and use this.
LoadedXmlDocument LoadXmlDocument(const std::string& path, const std::string& rootName);

/// As LoadXmlDocument, except that a file that does not exist (as PocoWrapper::File
/// tells it) gives the empty result without a line. Whether the file exists is asked
/// only after it could not be read, so the usual load costs no extra look-up.
LoadedXmlDocument LoadXmlDocumentIfExists(const std::string& path, const std::string& rootName);

/// Writes "Parse error in file <path>, line: <n>" and "Error - <what>" at error level.
/// RapidXml writes into the text while parsing in place, so line feeds are counted in
/// unparsedText, a copy of the text taken before the parse; text is the parsed buffer
/// that error.where() points into.
void LogXmlParseError(const rapidxml::parse_error& error, const std::wstring& path,
                      const boost::shared_ptr<XmlText>& text, const std::string& unparsedText);

/// As above for readers that catch a parse error after the load, when no copy of the
/// text was kept: the unmodified text is read again from path. When that fails or no
/// longer covers the error position, the line is counted in text itself.
void LogXmlParseError(const rapidxml::parse_error& error, const std::wstring& path,
                      const boost::shared_ptr<XmlText>& text);

/// The attribute's value as wide text; an empty pointer when the element has no such
/// attribute, a pointer to an empty text when it is present but empty. Names match
/// exactly (case-sensitive). A null element fails an assertion.
boost::shared_ptr<std::wstring> GetAttributeValue(const rapidxml::xml_node<char>* element,
                                                  std::string_view name);

/// The attribute's value, or an empty text after the error line
/// "<context>: <element> element missing '<name>' attribute.".
std::wstring GetRequiredAttributeValue(const rapidxml::xml_node<char>* element, std::string_view name,
                                       std::string_view context);

/// The attribute's value, or an empty text when absent.
std::wstring GetOptionalAttributeValue(const rapidxml::xml_node<char>* element, std::string_view name);

/// The first child element named name (any element when name is empty), or null. Only
/// element nodes count; a second match is logged as an error and ignored.
rapidxml::xml_node<char>* GetSingleChildElement(const rapidxml::xml_node<char>* element,
                                                const std::string& name);
/// As above with the name given as its first nameSize bytes, so no text is built.
rapidxml::xml_node<char>* GetSingleChildElement(const rapidxml::xml_node<char>* element, const char* name,
                                                std::size_t nameSize);
