// Stand-ins and file writers for tests of the run context and the string resolvers.
#pragma once

#include "properties/IPropertyAttributeProvider.h"
#include "properties/IPropertyResolver.h"
#include "properties/IStringLibrary.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace stringfixtures
{
using UIStrings = std::vector<std::pair<std::string, std::string>>;

/// A well-formed uitext file of the language holding the strings in order.
std::string UITextXml(const std::string& langcode, const UIStrings& strings);

/// Writes <folder>/<libraryName>.lang_<langcode>.uitext.xml; folder is absolute.
void WriteUITextFile(const std::string& folder, const std::string& libraryName, const std::string& langcode,
                     const UIStrings& strings);

/// Texts kept in memory, looked up by the id as given; reports one library name.
class MemoryStringLibrary final : public IStringLibrary
{
  public:
    MemoryStringLibrary(const std::wstring& name, const std::map<std::wstring, std::wstring>& texts);

    bool lookupString(const std::wstring& id, std::wstring& text) override;
    bool hasString(const std::wstring& id) override;
    std::wstring getLibraryName(const std::wstring& id) override;

  private:
    std::wstring m_name;
    std::map<std::wstring, std::wstring> m_texts;
};

/// Qualifies the names it was told about from the product scope; every other id comes
/// back unchanged, as the real resolver answers undeclared names.
class ProductScopeResolver final : public IPropertyResolver
{
  public:
    /// name -> qualified id
    explicit ProductScopeResolver(const std::map<std::wstring, std::wstring>& declared);

    std::wstring GetDeclaredId(const std::wstring& id, const std::wstring& scope) override;
    std::wstring ResolveId(const std::wstring& id, const std::wstring& scope) override;
    bool IsDeclared(const std::wstring& id, const std::wstring& scope) override;

  private:
    std::map<std::wstring, std::wstring> m_declared;
};

struct DeclaredAttributes
{
    bool hidden = false;
    bool isMutable = true;
};

/// Attributes for the ids it was told about (compared exactly); null for others.
class TableAttributeProvider final : public IPropertyAttributeProvider
{
  public:
    explicit TableAttributeProvider(const std::map<std::wstring, DeclaredAttributes>& declared);

    boost::shared_ptr<IPropertyAttributes> getAttributes(const std::wstring& id) override;

  private:
    std::map<std::wstring, DeclaredAttributes> m_declared;
};

/// Switches the UI text trace on for as long as it lives.
class ScopedUITextTrace
{
  public:
    ScopedUITextTrace();
    ~ScopedUITextTrace();
    ScopedUITextTrace(const ScopedUITextTrace&) = delete;
    ScopedUITextTrace& operator=(const ScopedUITextTrace&) = delete;

  private:
    bool m_previous;
};
} // namespace stringfixtures
