/*
 * Merges the run's main bank, a cached bank and declared defaults into one bank by choosing a
 * source for each id. getProperty holds the whole choice and getValue goes through it, so both
 * follow one precedence. Writes reach the main bank alone, so setting an immutable id that is also
 * cached does not change what a later read returns.
 */
#include "properties/InstallDataAggregatePropertyBank.h"

#include "properties/IPropertyAttributeProvider.h"
#include "properties/Property.h"
#include "properties/PropertyUtil.h"
#include "setuplib/Assert.h"
#include "setuplib/StringUtils.h"

#include <set>

InstallDataAggregatePropertyBank::InstallDataAggregatePropertyBank(
    const boost::shared_ptr<IPropertyProvider>& cachedBank,
    const boost::shared_ptr<IPropertyProvider>& defaultProvider,
    const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
    const boost::shared_ptr<IPropertyBank>& mainBank)
    : m_cachedBank(cachedBank), m_defaultProvider(defaultProvider), m_attributeProvider(attributeProvider),
      m_mainBank(mainBank)
{
}

bool InstallDataAggregatePropertyBank::IsImmutable(const std::wstring& id) const
{
    if (!m_attributeProvider)
        return false;
    const boost::shared_ptr<IPropertyAttributes> attributes = m_attributeProvider->getAttributes(id);
    return attributes && !attributes->isMutable();
}

boost::shared_ptr<Property> InstallDataAggregatePropertyBank::getProperty(const std::wstring& id)
{
    // All the sources are asked before choosing, so the cached bank and the defaults are queried
    // even when the main bank's answer is used.
    const boost::shared_ptr<Property> main = m_mainBank->getProperty(id);
    const boost::shared_ptr<Property> cached =
        m_cachedBank ? m_cachedBank->getProperty(id) : boost::shared_ptr<Property>();
    const boost::shared_ptr<Property> fallback =
        m_defaultProvider ? m_defaultProvider->getProperty(id) : boost::shared_ptr<Property>();

    if (!cached)
        return main ? main : fallback;
    if (!main)
        return cached;
    // Attributes are looked up only for an id both banks hold. With main value 5 and cached value
    // 3, an immutable id gives 3 and a mutable or undeclared one 5.
    return IsImmutable(id) ? cached : main;
}

boost::shared_ptr<std::vector<std::wstring>> InstallDataAggregatePropertyBank::getPropertyIds()
{
    std::set<std::wstring> ids;
    auto collect = [&ids](const boost::shared_ptr<IPropertyProvider>& provider) {
        if (!provider)
            return;
        const boost::shared_ptr<std::vector<std::wstring>> found = provider->getPropertyIds();
        if (!found)
            return;
        // Folding before the insert merges spellings: InstallDir from one source and INSTALLDIR
        // from another become the one entry installdir.
        for (const std::wstring& id : *found)
            ids.insert(ToLowerAscii(id));
    };
    collect(m_mainBank);
    collect(m_cachedBank);
    collect(m_defaultProvider);
    return CollectMapKeys(ids);
}

std::wstring InstallDataAggregatePropertyBank::getValue(const std::wstring& id)
{
    const boost::shared_ptr<Property> property = getProperty(id);
    return property ? property->GetValue() : std::wstring();
}

void InstallDataAggregatePropertyBank::setProperty(const boost::shared_ptr<Property>& property)
{
    m_mainBank->setProperty(property);
}

void InstallDataAggregatePropertyBank::setValue(const std::wstring& id, const std::wstring& value)
{
    m_mainBank->setValue(id, value);
}

boost::shared_ptr<IPropertyBank> CreateInstallDataAggregatePropertyBank(
    const boost::shared_ptr<IPropertyProvider>& cachedBank,
    const boost::shared_ptr<IPropertyProvider>& defaultProvider,
    const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
    const boost::shared_ptr<IPropertyBank>& mainBank)
{
    // Only the main bank is required, because reads and writes use it without a null test; the
    // others are tested at each use.
    VELMORA_ASSERT(mainBank);
    return boost::shared_ptr<IPropertyBank>(
        new InstallDataAggregatePropertyBank(cachedBank, defaultProvider, attributeProvider, mainBank));
}
