/*
 * Builds the inputs for string-resolver tests: uitext XML files on disk, and in-memory classes
 * behind the library, resolver and attribute interfaces. Those classes copy the map they are given
 * and find ids by exact match, so a later change to the caller's map has no effect. An unknown id
 * gives an empty string, a null pointer or false, except that ResolveId hands the id back.
 */
#include "StringResolverFixtures.h"

#include "properties/PropertyAttributes.h"
#include "properties/StringFormatter.h"

#include <Poco/File.h>
#include <fstream>
#include <stdexcept>

namespace stringfixtures
{
std::string UITextXml(const std::string& langcode, const UIStrings& strings)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<uitext>\n  <language langcode=\"" +
                      langcode + "\"/>\n  <context>\n";
    // Order and duplicates are kept. Ids and values go in as they are, so the file is well-formed
    // only if they hold no markup characters.
    for (const auto& [id, value] : strings)
        xml += "    <string id=\"" + id + "\" value=\"" + value + "\"/>\n";
    return xml + "  </context>\n</uitext>\n";
}

void WriteUITextFile(const std::string& folder, const std::string& libraryName, const std::string& langcode,
                     const UIStrings& strings)
{
    Poco::File(folder).createDirectories();
    const std::string path = folder + "/" + libraryName + ".lang_" + langcode + ".uitext.xml";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << UITextXml(langcode, strings);
    // A failed open leaves the stream in a failed state that the write does not clear, so this one
    // test catches it too.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

MemoryStringLibrary::MemoryStringLibrary(const std::wstring& name,
                                         const std::map<std::wstring, std::wstring>& texts)
    : m_name(name), m_texts(texts)
{
}

bool MemoryStringLibrary::lookupString(const std::wstring& id, std::wstring& text)
{
    const auto found = m_texts.find(id);
    // A miss clears text, so no earlier value lingers; only the return value tells a miss from an
    // id with an empty text.
    text = found == m_texts.end() ? std::wstring() : found->second;
    return found != m_texts.end();
}

bool MemoryStringLibrary::hasString(const std::wstring& id)
{
    return m_texts.count(id) != 0;
}

std::wstring MemoryStringLibrary::getLibraryName(const std::wstring& id)
{
    return hasString(id) ? m_name : std::wstring();
}

ProductScopeResolver::ProductScopeResolver(const std::map<std::wstring, std::wstring>& declared)
    : m_declared(declared)
{
}

std::wstring ProductScopeResolver::GetDeclaredId(const std::wstring& id, const std::wstring& /*scope*/)
{
    const auto found = m_declared.find(id);
    return found == m_declared.end() ? std::wstring() : found->second;
}

std::wstring ProductScopeResolver::ResolveId(const std::wstring& id, const std::wstring& scope)
{
    const std::wstring declared = GetDeclaredId(id, scope);
    // A name declared with an empty id counts as undeclared and comes back unchanged.
    return declared.empty() ? id : declared;
}

bool ProductScopeResolver::IsDeclared(const std::wstring& id, const std::wstring& scope)
{
    return !GetDeclaredId(id, scope).empty();
}

TableAttributeProvider::TableAttributeProvider(const std::map<std::wstring, DeclaredAttributes>& declared)
    : m_declared(declared)
{
}

boost::shared_ptr<IPropertyAttributes> TableAttributeProvider::getAttributes(const std::wstring& id)
{
    const auto found = m_declared.find(id);
    if (found == m_declared.end())
        return boost::shared_ptr<IPropertyAttributes>();
    return CreatePropertyAttributes(id, found->second.hidden, found->second.isMutable,
                                    boost::shared_ptr<std::wstring>(), boost::shared_ptr<std::wstring>());
}

// The earlier setting is read before the body switches the trace on, so nested guards each restore
// what they found.
ScopedUITextTrace::ScopedUITextTrace() : m_previous(GetUITextDebug())
{
    SetUITextDebug(true);
}

ScopedUITextTrace::~ScopedUITextTrace()
{
    SetUITextDebug(m_previous);
}
} // namespace stringfixtures
