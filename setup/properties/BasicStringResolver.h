// A string resolver over one fixed UI text library, for texts shown before the run
// context exists and for the texts of a DU's actions.
#pragma once

#include "properties/IStringResolver.h"

#include <boost/shared_ptr.hpp>
#include <string>

class IPropertyAttributeProvider;
class IPropertyProvider;
class IPropertyResolver;
class IStringLibrary;

/// Expands "#" ids from its library. Given a property provider it also expands "["
/// ids from it (three passes, see FormatString), resolving them through the resolver
/// when one is given and asking for them as written otherwise. A null library logs
/// "Cannot format string using NULL string library." at every resolve.
class BasicStringResolver : public IStringResolver
{
  public:
    explicit BasicStringResolver(
        const boost::shared_ptr<IStringLibrary>& library,
        const boost::shared_ptr<IPropertyProvider>& provider = boost::shared_ptr<IPropertyProvider>(),
        const boost::shared_ptr<IPropertyResolver>& resolver = boost::shared_ptr<IPropertyResolver>(),
        const boost::shared_ptr<IPropertyAttributeProvider>& attributes =
            boost::shared_ptr<IPropertyAttributeProvider>());

    std::wstring resolve(const std::wstring& text) override;
    /// The same as resolve.
    std::wstring Resolve(const std::wstring& text);
    /// False for a null library.
    bool hasString(const std::wstring& id) override;

  private:
    boost::shared_ptr<IStringLibrary> m_library;
    boost::shared_ptr<IPropertyProvider> m_provider;
    boost::shared_ptr<IPropertyResolver> m_resolver;
    boost::shared_ptr<IPropertyAttributeProvider> m_attributes;
};
