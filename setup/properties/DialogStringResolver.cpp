/*
 * Expands dialog texts through a stack of three string libraries, one slot each for framework,
 * dialog and product. Construction fills the outer slots, SetDialog switches the middle one, and
 * resolve and hasString read the resulting chain. The chain copies the slot vector when built, so
 * a slot change takes effect only after RebuildChain.
 */
#include "properties/DialogStringResolver.h"

#include "platform/InstallLog.h"
#include "properties/ChainedStringLibrary.h"
#include "properties/IPropertyProvider.h"
#include "properties/StringFormatter.h"
#include "properties/StringLibraryFactories.h"

namespace
{
std::wstring ValueOf(const boost::shared_ptr<IPropertyProvider>& provider, const std::wstring& id)
{
    return provider ? provider->getValue(id) : std::wstring();
}
} // namespace

DialogStringResolver::DialogStringResolver(const boost::shared_ptr<IPropertyProvider>& provider,
                                           const boost::shared_ptr<IPropertyResolver>& resolver,
                                           const std::wstring& fallbackLanguage,
                                           const boost::shared_ptr<IPropertyAttributeProvider>& attributes)
    : m_provider(provider), m_resolver(resolver), m_fallbackLanguage(fallbackLanguage),
      m_attributes(attributes)
{
    InitStringLibraries();
}

std::wstring DialogStringResolver::GetLanguage() const
{
    return m_language;
}

void DialogStringResolver::InitStringLibraries()
{
    m_language = GetSetupUILanguage(m_provider);
    if (m_language.empty())
    {
        // The fallback is stored as the language in use while the provider still reports an empty
        // one. With fallback "en", SetDialog therefore compares "" with "en" and initialises again
        // on each call until the property is set.
        m_language = m_fallbackLanguage;
        InstallLog::Warn(
            L"SetupUILanguage property has not been set before initializing the string library.");
        InstallLog::Warn(L"Guessing language as: " + m_language);
    }

    const boost::shared_ptr<IStringLibrary> product =
        CreateProductStringLibrary(m_language, ValueOf(m_provider, L"$product.uitext.dir"));
    const boost::shared_ptr<IStringLibrary> framework =
        CreateFrameworkStringLibrary(m_language, ValueOf(m_provider, L"$framework.uitext.dir"));
    // Cached dialog libraries were read in the previous language and must not outlive it.
    m_dialogLibraries.clear();
    // The order must match LibrarySlot, and it also sets precedence, as the chain searches from
    // the back. The dialog slot starts null, which the chain skips.
    m_libraries = {framework, boost::shared_ptr<IStringLibrary>(), product};
    RebuildChain();
}

void DialogStringResolver::RebuildChain()
{
    m_chain.reset(new ChainedStringLibrary(m_libraries));
}

void DialogStringResolver::SetDialog(const std::wstring& dialogName,
                                     const boost::shared_ptr<IPropertyProvider>& provider)
{
    m_provider = provider;
    // Has to come before the slot and cache are used below, because initialising clears both.
    if (GetSetupUILanguage(m_provider) != m_language)
        InitStringLibraries();

    if (dialogName.empty())
    {
        if (m_libraries[DialogSlot])
        {
            m_libraries[DialogSlot].reset();
            RebuildChain();
        }
        return;
    }

    auto found = m_dialogLibraries.find(dialogName);
    if (found == m_dialogLibraries.end())
    {
        InstallLog::Trace(L"String library: Dialog " + dialogName +
                          L"has not been initialized; init'ng now...");
        // Only a name not yet cached reads the dialog folder from the provider.
        const boost::shared_ptr<IStringLibrary> library =
            CreateDialogStringLibrary(m_language, ValueOf(m_provider, L"$dialog.uitext.dir"), dialogName);
        found = m_dialogLibraries.emplace(dialogName, library).first;
    }
    m_libraries[DialogSlot] = found->second;
    RebuildChain();
}

std::wstring DialogStringResolver::resolve(const std::wstring& text)
{
    // Uses the provider from the latest SetDialog call, so property values follow the current
    // dialog.
    return FormatString(text, m_chain, m_provider, m_resolver, m_attributes);
}

bool DialogStringResolver::hasString(const std::wstring& id)
{
    return m_chain->hasString(id);
}
