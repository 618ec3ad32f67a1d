/*
 * Passes each text to FormatString together with the collaborators kept from construction; whether
 * a property provider was given decides which overload runs.
 */
#include "properties/BasicStringResolver.h"

#include "properties/IStringLibrary.h"
#include "properties/StringFormatter.h"

BasicStringResolver::BasicStringResolver(const boost::shared_ptr<IStringLibrary>& library,
                                         const boost::shared_ptr<IPropertyProvider>& provider,
                                         const boost::shared_ptr<IPropertyResolver>& resolver,
                                         const boost::shared_ptr<IPropertyAttributeProvider>& attributes)
    : m_library(library), m_provider(provider), m_resolver(resolver), m_attributes(attributes)
{
}

std::wstring BasicStringResolver::resolve(const std::wstring& text)
{
    // Without a provider, a resolver or attributes given at construction go unused.
    if (!m_provider)
        return FormatString(text, m_library);
    return FormatString(text, m_library, m_provider, m_resolver, m_attributes);
}

std::wstring BasicStringResolver::Resolve(const std::wstring& text)
{
    return resolve(text);
}

bool BasicStringResolver::hasString(const std::wstring& id)
{
    // Asks the library alone, so an id that only the property provider knows answers false.
    return m_library && m_library->hasString(id);
}
