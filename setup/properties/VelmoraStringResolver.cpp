/*
 * Expands UI texts through a chain of three string libraries that is built on demand. Both resolve
 * and hasString lock the weak run context and then go through InitStringLibraries, which builds
 * the chain or replaces it after a change of language. Only after that call has answered true may
 * m_chain be used. m_language doubles as the state: its marker value means that there is no chain
 * yet.
 */
#include "properties/VelmoraStringResolver.h"

#include "platform/InstallLog.h"
#include "properties/ChainedStringLibrary.h"
#include "properties/IPropertyBank.h"
#include "properties/InstallData.h"
#include "properties/StringFormatter.h"
#include "properties/StringLibraryFactories.h"
#include "setuplib/InstallerLanguage.h"

#include <vector>

namespace
{
// No language code holds "<" or ">": the libraries have not been built yet.
const wchar_t* const NoLanguageYet = L"<none>";
} // namespace

// Nothing is read from the run context here, so the resolver can be made before the folder and
// language properties are set.
VelmoraStringResolver::VelmoraStringResolver(const boost::shared_ptr<InstallData>& installData)
    : m_language(NoLanguageYet), m_installData(installData)
{
}

std::wstring VelmoraStringResolver::GetLanguage() const
{
    return m_language == NoLanguageYet ? std::wstring() : m_language;
}

bool VelmoraStringResolver::InitStringLibraries(const boost::shared_ptr<InstallData>& installData)
{
    if (!installData)
    {
        InstallLog::Error(L"VelmoraStringResolver: the run context is gone; texts stay unresolved.");
        return false;
    }
    const boost::shared_ptr<IPropertyBank> view = installData->GetPropBankWithSpecialProperties();
    const std::wstring language = GetSetupUILanguage(view);
    // The marker test makes the first call build even when the property is empty; without it that
    // call would return true with m_chain still null. Later, with libraries built for "en", a
    // property of "de" rebuilds them, and unsetting it afterwards keeps "de".
    if (m_language != NoLanguageYet && (language.empty() || language == m_language))
        return true;

    m_language = language;
    if (m_language.empty())
    {
        m_language = GetDefaultInstallerLanguage(installData->GetEngineFolder());
        InstallLog::Warn(
            L"SetupUILanguage property has not been set before initializing the string library.");
        InstallLog::Warn(L"Guessing language as: " + m_language);
    }

    const boost::shared_ptr<IStringLibrary> product =
        CreateProductStringLibrary(m_language, view->getValue(L"$product.uitext.dir"));
    const boost::shared_ptr<IStringLibrary> framework =
        CreateFrameworkStringLibrary(m_language, view->getValue(L"$framework.uitext.dir"));
    const boost::shared_ptr<IStringLibrary> engine =
        CreateEngineStringLibrary(m_language, installData->GetEngineFolder());
    // The last library wins: product texts first, then the framework's, then the engine's.
    m_chain.reset(
        new ChainedStringLibrary(std::vector<boost::shared_ptr<IStringLibrary>>{engine, framework, product}));
    return true;
}

std::wstring VelmoraStringResolver::resolve(const std::wstring& text)
{
    // The locked pointer is held until FormatString returns, so the context cannot be freed
    // between the building of the libraries and their use.
    const boost::shared_ptr<InstallData> installData = m_installData.lock();
    if (!InitStringLibraries(installData))
        return text;
    return FormatString(text, m_chain, installData->GetPropBankWithSpecialProperties(),
                        installData->GetPropertyResolver(), installData->GetPropertyAttributeProvider());
}

bool VelmoraStringResolver::hasString(const std::wstring& id)
{
    const boost::shared_ptr<InstallData> installData = m_installData.lock();
    // The order matters: m_chain is null until the first successful initialization, and && skips
    // the look-up when that fails.
    return InitStringLibraries(installData) && m_chain->hasString(id);
}
