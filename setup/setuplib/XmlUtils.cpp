#include "setuplib/XmlUtils.h"

#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"

#include <Poco/FileStream.h>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <fstream>
#include <iterator>

namespace
{
std::string NameOf(const rapidxml::xml_base<char>* node)
{
    return std::string(node->name(), node->name_size());
}

// Offset of the error position in the parsed text; npos when it lies outside it.
std::size_t ErrorOffset(const rapidxml::parse_error& error,
                        const boost::shared_ptr<rapidxml::file<char>>& text)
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

void WriteParseErrorLines(const rapidxml::parse_error& error, const std::wstring& path, std::size_t line)
{
    InstallLog::Error("Parse error in file " + ToUtf8String(path) + ", line: " + std::to_string(line));
    InstallLog::Error(std::string("Error - ") + (error.what() ? error.what() : ""));
}
} // namespace

LoadedXmlDocument LoadXmlDocument(const std::wstring& path, const std::string& rootName)
{
    boost::shared_ptr<rapidxml::file<char>> text;
    try
    {
        Poco::FileInputStream stream(ToUtf8String(path));
        text = boost::make_shared<rapidxml::file<char>>(stream);
        stream.close();
    }
    catch (...)
    {
        InstallLog::Error(L"Could not open file " + path);
        return LoadedXmlDocument();
    }

    auto document = boost::make_shared<rapidxml::xml_document<char>>();
    // Parsing writes into the text; keep the bytes as read so an error can name its line.
    const std::string unparsed(text->data(), text->size());
    try
    {
        document->parse<rapidxml::parse_default>(text->data());
    }
    catch (const rapidxml::parse_error& error)
    {
        LogXmlParseError(error, path, text, unparsed);
        return LoadedXmlDocument();
    }

    rapidxml::xml_node<char>* root = document->first_node(rootName.c_str(), rootName.size());
    if (root == nullptr)
    {
        InstallLog::Error("This file '" + ToUtf8String(path) + "' does not have a root named '" + rootName +
                          "'");
        return LoadedXmlDocument();
    }

    LoadedXmlDocument loaded;
    loaded.document = document;
    loaded.text = text;
    loaded.root = root;
    return loaded;
}

void LogXmlParseError(const rapidxml::parse_error& error, const std::wstring& path,
                      const boost::shared_ptr<rapidxml::file<char>>& text, const std::string& unparsedText)
{
    WriteParseErrorLines(error, path,
                         LineAt(unparsedText.data(), unparsedText.size(), ErrorOffset(error, text)));
}

void LogXmlParseError(const rapidxml::parse_error& error, const std::wstring& path,
                      const boost::shared_ptr<rapidxml::file<char>>& text)
{
    std::string reread;
    {
        std::ifstream stream(ToUtf8String(path), std::ios::binary);
        if (stream)
            reread.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
    // The file as read held one byte less than the text: its terminating zero.
    if (text && reread.size() + 1 == text->size())
    {
        LogXmlParseError(error, path, text, reread);
        return;
    }
    const std::size_t size = text ? text->size() : 0;
    WriteParseErrorLines(error, path, LineAt(text ? text->data() : "", size, ErrorOffset(error, text)));
}

boost::shared_ptr<std::wstring> GetAttributeValue(const rapidxml::xml_node<char>* element,
                                                  const std::string& name)
{
    VELMORA_ASSERT(element != nullptr);
    const rapidxml::xml_attribute<char>* attribute = element->first_attribute(name.c_str(), name.size());
    if (attribute == nullptr)
        return boost::shared_ptr<std::wstring>();
    return boost::make_shared<std::wstring>(ToWideBuffer(attribute->value()).text);
}

std::wstring GetRequiredAttributeValue(const rapidxml::xml_node<char>* element, const std::string& name,
                                       const std::string& context)
{
    const boost::shared_ptr<std::wstring> value = GetAttributeValue(element, name);
    if (value)
        return *value;
    InstallLog::Error(context + ": " + NameOf(element) + " element missing '" + name + "' attribute.");
    return std::wstring();
}

std::wstring GetOptionalAttributeValue(const rapidxml::xml_node<char>* element, const std::string& name)
{
    const boost::shared_ptr<std::wstring> value = GetAttributeValue(element, name);
    return value ? *value : std::wstring();
}

rapidxml::xml_node<char>* GetSingleChildElement(const rapidxml::xml_node<char>* element,
                                                const std::string& name)
{
    VELMORA_ASSERT(element != nullptr);
    rapidxml::xml_node<char>* found = nullptr;
    for (rapidxml::xml_node<char>* child = element->first_node(); child != nullptr;
         child = child->next_sibling())
    {
        if (child->type() != rapidxml::node_element || (!name.empty() && NameOf(child) != name))
            continue;
        if (found == nullptr)
        {
            found = child;
            continue;
        }
        if (name.empty())
            InstallLog::Error("GetSingleChildElement(): " + NameOf(element) +
                              " element unexpectedly has >1 child element.");
        else
            InstallLog::Error("GetSingleChildElement(): " + NameOf(element) +
                              " element unexpectedly has >1 child element with name " + name + ".");
        break;
    }
    return found;
}
