/*
 * Holds the references that make up the context of a run and combines its property sources into
 * views when asked. The setters just store what they get; the work is in the four bank getters at
 * the end, which build in two layers. The first chains the overlay over the property bank, with or
 * without the special properties beneath; the second wraps that chain with the cached values, the
 * defaults and the attribute provider. A source must therefore be set before the view that should
 * include it is asked for.
 */
#include "properties/InstallData.h"

#include "properties/BasicPropertyBank.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/IMessageDialogProvider.h"
#include "properties/IPropertyAttributeProvider.h"
#include "properties/IPropertyResolver.h"
#include "properties/IStringResolver.h"
#include "properties/InstallDataAggregatePropertyBank.h"

InstallData::InstallData(const std::wstring& engineFolder, const std::wstring& bootstrapperFolder,
                         const boost::shared_ptr<IMessageDialogProvider>& messageDialogProvider)
    : m_engineFolder(engineFolder), m_bootstrapperFolder(bootstrapperFolder),
      m_messageDialogProvider(messageDialogProvider), m_propBank(new BasicPropertyBank)
{
}

// Members are released in reverse order of declaration, as for any class.
InstallData::~InstallData() = default;

std::wstring InstallData::GetEngineFolder() const
{
    return m_engineFolder;
}

std::wstring InstallData::GetBootstrapperFolder() const
{
    return m_bootstrapperFolder;
}

boost::shared_ptr<IMessageDialogProvider> InstallData::GetMessageDialogProvider() const
{
    return m_messageDialogProvider;
}

std::wstring InstallData::GetLogsFolder() const
{
    return m_logsFolder;
}

void InstallData::SetLogsFolder(const std::wstring& logsFolder)
{
    m_logsFolder = logsFolder;
}

// Replaces the bank made by the constructor. GetPropBank is not its counterpart: that returns the
// merged view, while the stored bank itself comes back from GetChainedPropBank as long as no
// overlay is set.
void InstallData::SetPropBank(const boost::shared_ptr<IPropertyBank>& bank)
{
    m_propBank = bank;
}

boost::shared_ptr<IPropertyBank> InstallData::GetOverlayPropBank() const
{
    return m_overlayPropBank;
}

void InstallData::SetOverlayPropBank(const boost::shared_ptr<IPropertyBank>& bank)
{
    m_overlayPropBank = bank;
}

// Read only by the two getters for special properties; GetPropBank works while this member is
// null.
void InstallData::SetSpecialPropBank(const boost::shared_ptr<IPropertyProvider>& bank)
{
    m_specialPropBank = bank;
}

void InstallData::SetCachedPropBank(const boost::shared_ptr<IPropertyProvider>& bank)
{
    m_cachedPropBank = bank;
}

void InstallData::SetDefaultPropertyProvider(const boost::shared_ptr<IPropertyProvider>& provider)
{
    m_defaultPropertyProvider = provider;
}

boost::shared_ptr<IPropertyResolver> InstallData::GetProductModelPropertyResolver() const
{
    return m_productModelPropertyResolver;
}

void InstallData::SetProductModelPropertyResolver(const boost::shared_ptr<IPropertyResolver>& resolver)
{
    m_productModelPropertyResolver = resolver;
}

boost::shared_ptr<IPropertyResolver> InstallData::GetPropertyResolver() const
{
    return m_propertyResolver;
}

void InstallData::SetPropertyResolver(const boost::shared_ptr<IPropertyResolver>& resolver)
{
    m_propertyResolver = resolver;
}

boost::shared_ptr<IStringResolver> InstallData::GetStringResolver() const
{
    return m_stringResolver;
}

void InstallData::SetStringResolver(const boost::shared_ptr<IStringResolver>& resolver)
{
    m_stringResolver = resolver;
}

boost::shared_ptr<IPropertyAttributeProvider> InstallData::GetPropertyAttributeProvider() const
{
    return m_propertyAttributeProvider;
}

void InstallData::SetPropertyAttributeProvider(const boost::shared_ptr<IPropertyAttributeProvider>& provider)
{
    m_propertyAttributeProvider = provider;
}

boost::shared_ptr<IPropertyBank> InstallData::GetChainedPropBank() const
{
    if (!m_overlayPropBank)
        return m_propBank;
    // The lower bank is passed first, the one to read first and write to second. With A=1 in the
    // property bank and A=2 in the overlay, the chain answers 2, and setting A to 3 leaves the
    // property bank at 1.
    return CreateChainedPropertyBank(boost::shared_ptr<IPropertyProvider>(m_propBank), m_overlayPropBank);
}

boost::shared_ptr<IPropertyBank> InstallData::GetChainedPropBankWithSpecialProperties() const
{
    const boost::shared_ptr<IPropertyBank> chain = CreateChainedPropertyBank(m_specialPropBank, m_propBank);
    if (!m_overlayPropBank)
        return chain;
    // Chaining the finished chain once more puts the overlay on top, so it is read before the
    // property bank and takes the writes.
    return CreateChainedPropertyBank(boost::shared_ptr<IPropertyProvider>(chain), m_overlayPropBank);
}

boost::shared_ptr<IPropertyBank> InstallData::GetPropBank() const
{
    // With the property bank and the overlay both null the chain is null too, and the factory's
    // assertion on its main bank fails.
    return CreateInstallDataAggregatePropertyBank(m_cachedPropBank, m_defaultPropertyProvider,
                                                  m_propertyAttributeProvider, GetChainedPropBank());
}

boost::shared_ptr<IPropertyBank> InstallData::GetPropBankWithSpecialProperties() const
{
    return CreateInstallDataAggregatePropertyBank(m_cachedPropBank, m_defaultPropertyProvider,
                                                  m_propertyAttributeProvider,
                                                  GetChainedPropBankWithSpecialProperties());
}
