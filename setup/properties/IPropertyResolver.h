// Turning a property name seen from a scope into the id of its declaration.
#pragma once

#include <string>

/// A scope argument is "$$product" or "" for the product, otherwise the text of a
/// DU's RevisionedID. A qualified id is the declaring scope ("_" for the product, a
/// DU's RefID text), "$" and the name as the caller spelled it.
///
/// No virtual destructor: always destroyed through the concrete type its shared
/// pointer was made with. Not const: implementations fill caches on demand.
class IPropertyResolver
{
  public:
    /// The qualified id of the one declaration the scope sees; scoped and special ids
    /// unchanged; "" when no declaration or several are seen (the latter logged as
    /// an error).
    virtual std::wstring GetDeclaredId(const std::wstring& id, const std::wstring& scope) = 0;
    /// GetDeclaredId when that gives a scoped or special id, otherwise the id as given.
    /// An empty id fails an assertion.
    virtual std::wstring ResolveId(const std::wstring& id, const std::wstring& scope) = 0;
    /// True when exactly one declaration is seen, or the id is scoped or special.
    virtual bool IsDeclared(const std::wstring& id, const std::wstring& scope) = 0;

  protected:
    IPropertyResolver() = default;
    IPropertyResolver(const IPropertyResolver&) = default;
    IPropertyResolver& operator=(const IPropertyResolver&) = default;
    ~IPropertyResolver() = default;
};
