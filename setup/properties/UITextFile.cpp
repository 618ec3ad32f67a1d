/*
 * Turns one uitext XML file into a map from lower-cased id to text, walking the root's children
 * once in document order. LoadStringMap guards its inputs with fatal assertions and hands over to
 * getStringMap, which logs a bad file and answers null instead of ending the process. The map is
 * filled during the walk, so a fault that stops the parse also drops the texts already read.
 */
#include "properties/UITextFile.h"

#include "PocoWrapper/File.h"
#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"
#include "setuplib/XmlUtils.h"

#include <cstring>
#include <rapidxml/rapidxml.hpp>

namespace
{
// rapidxml gives a name as pointer and length, and need not end it with a null, so the length is
// compared first and memcmp stays inside both names. For "strings" against "string", 7 differs
// from 6 and no byte is read.
bool HasName(const rapidxml::xml_node<char>* node, const char* name)
{
    const std::size_t length = std::strlen(name);
    return node->name_size() == length && std::memcmp(node->name(), name, length) == 0;
}

std::string NameOf(const rapidxml::xml_node<char>* node)
{
    return std::string(node->name(), node->name_size());
}
} // namespace

boost::shared_ptr<UITextStringMap> LoadStringMap(const std::wstring& uiTextPath,
                                                 const std::wstring& setupUILanguage)
{
    VELMORA_ASSERT(!uiTextPath.empty());
    VELMORA_ASSERT(!setupUILanguage.empty());
    PocoWrapper::File uiTextPathFile(uiTextPath);
    // The macro evaluates its message only when the check fails, so the text is not built for a
    // file that exists.
    VELMORA_ASSERT_MSG(uiTextPathFile.isFile(), L"Could not find ui text file: " + uiTextPath);
    return getStringMap(uiTextPath, setupUILanguage);
}

boost::shared_ptr<UITextStringMap> getStringMap(const std::wstring& uiTextPath,
                                                const std::wstring& setupUILanguage)
{
    InstallLog::Debug(L"Parsing file: " + uiTextPath);

    const LoadedXmlDocument loaded = LoadXmlDocument(uiTextPath, "uitext");
    if (loaded.root == nullptr)
        return boost::shared_ptr<UITextStringMap>();

    boost::shared_ptr<UITextStringMap> strings(new UITextStringMap);
    bool seenLanguage = false;
    bool seenContext = false;
    for (const rapidxml::xml_node<char>* child = loaded.root->first_node(); child != nullptr;
         child = child->next_sibling())
    {
        // rapidxml keeps text and other non-element nodes in the same sibling list; without this
        // test they would reach the last branch and be logged as unrecognized elements.
        if (child->type() != rapidxml::node_element)
            continue;

        if (HasName(child, "language"))
        {
            // A repeat is only logged here and is then checked like the first, so a second element
            // with another langcode still makes the result null.
            if (seenLanguage)
                InstallLog::Error(L"getStringMap(): multiple language elements found.");
            seenLanguage = true;

            const boost::shared_ptr<std::wstring> langcode = GetAttributeValue(child, "langcode");
            if (!langcode)
            {
                InstallLog::Error(L"getStringMap(): language element missing langcode attribute.");
                return boost::shared_ptr<UITextStringMap>();
            }
            // Exact comparison: a file marked "EN" is not the "en" library. A file
            // for another language must not quietly answer in the wrong language.
            if (*langcode != setupUILanguage)
            {
                InstallLog::Error(L"Locale mismatch: current [" + setupUILanguage + L"], locale in file: [" +
                                  uiTextPath + L"] : [" + *langcode + L"]");
                return boost::shared_ptr<UITextStringMap>();
            }
        }
        else if (HasName(child, "context"))
        {
            if (seenContext)
                InstallLog::Error(L"getStringMap(): multiple context elements found.");
            seenContext = true;

            std::size_t parsed = 0;
            for (const rapidxml::xml_node<char>* item = child->first_node(); item != nullptr;
                 item = item->next_sibling())
            {
                // Unlike at the root level, other elements inside a context are skipped without a
                // log line.
                if (item->type() != rapidxml::node_element || !HasName(item, "string"))
                    continue;
                const boost::shared_ptr<std::wstring> id = GetAttributeValue(item, "id");
                if (!id)
                {
                    InstallLog::Error(L"getStringMap(): language element missing id attribute.");
                    return boost::shared_ptr<UITextStringMap>();
                }
                const boost::shared_ptr<std::wstring> value = GetAttributeValue(item, "value");
                if (!value)
                {
                    InstallLog::Error(L"getStringMap(): language element missing value attribute.");
                    return boost::shared_ptr<UITextStringMap>();
                }
                (*strings)[PocoWrapper::toLower(*id)] = *value;
                // Counts the elements of this context, not the distinct ids: "OK" and "ok" count
                // as 2 but leave one entry, since both are stored under "ok".
                ++parsed;
            }
            InstallLog::Debug(L"Number of strings parsed: " + std::to_wstring(parsed));
        }
        else
        {
            InstallLog::Error("getStringMap(): unrecognized element: " + NameOf(child));
        }
    }
    // A file without string elements gets here with an empty map, which callers can tell from the
    // null of a rejected file.
    return strings;
}
