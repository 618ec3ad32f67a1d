#include "properties/ChainedPropertyBank.h"

#include "properties/BasicPropertyBank.h"
#include "properties/Property.h"
#include "properties/PropertyUtil.h"
#include "setuplib/Assert.h"
#include "setuplib/StringUtils.h"

#include <set>

ChainedPropertyBank::ChainedPropertyBank(const std::vector<boost::shared_ptr<IPropertyProvider>>& providers,
                                         const boost::shared_ptr<IPropertyBank>& lastPropertyBank)
    : m_providers(providers), m_lastBank(lastPropertyBank)
{
    m_providers.push_back(lastPropertyBank);
}

boost::shared_ptr<Property> ChainedPropertyBank::getProperty(const std::wstring& id)
{
    for (auto layer = m_providers.rbegin(); layer != m_providers.rend(); ++layer)
    {
        boost::shared_ptr<Property> property = (*layer)->getProperty(id);
        if (property)
            return property;
    }
    return boost::shared_ptr<Property>();
}

boost::shared_ptr<std::vector<std::wstring>> ChainedPropertyBank::getPropertyIds()
{
    // Layers fold ids by rules of their own; one ASCII fold lists each id once.
    std::set<std::wstring> ids;
    for (const auto& layer : m_providers)
    {
        const boost::shared_ptr<std::vector<std::wstring>> layerIds = layer->getPropertyIds();
        for (const std::wstring& id : *layerIds)
            ids.insert(ToLowerAscii(id));
    }
    return CollectMapKeys(ids);
}

std::wstring ChainedPropertyBank::getValue(const std::wstring& id)
{
    // Through getProperty, not the layers' getValue, so that a chain answers a value
    // from the same layer it would hand the property from.
    const boost::shared_ptr<Property> property = getProperty(id);
    return property ? property->GetValue() : std::wstring();
}

void ChainedPropertyBank::setProperty(const boost::shared_ptr<Property>& property)
{
    m_lastBank->setProperty(property);
}

void ChainedPropertyBank::setValue(const std::wstring& id, const std::wstring& value)
{
    const boost::shared_ptr<Property> property = getProperty(id);
    if (!property)
    {
        m_lastBank->setValue(id, value);
        return;
    }
    // Layers hand out copies: the layer it came from keeps its value, and the top
    // bank's copy (under the id the layer spells it with) shadows it from now on.
    property->SetValue(value);
    setProperty(property);
}

boost::shared_ptr<IPropertyBank> CreateChainedPropertyBank(
    const std::vector<boost::shared_ptr<IPropertyBank>>& banks)
{
    if (banks.empty())
        return boost::shared_ptr<IPropertyBank>(new BasicPropertyBank);
    // A null member would otherwise surface as a crash at the first read through the chain.
    const std::vector<boost::shared_ptr<IPropertyProvider>> providers(banks.begin(), banks.end() - 1);
    return CreateChainedPropertyBank(providers, banks.back());
}

boost::shared_ptr<IPropertyBank> CreateChainedPropertyBank(
    const std::vector<boost::shared_ptr<IPropertyProvider>>& providers,
    const boost::shared_ptr<IPropertyBank>& lastPropertyBank)
{
    for (const boost::shared_ptr<IPropertyProvider>& ithPropertyProvider : providers)
        VELMORA_ASSERT(ithPropertyProvider.get() != NULL);
    VELMORA_ASSERT(lastPropertyBank.get() != NULL);
    return boost::shared_ptr<IPropertyBank>(new ChainedPropertyBank(providers, lastPropertyBank));
}

boost::shared_ptr<IPropertyBank> CreateChainedPropertyBank(
    const boost::shared_ptr<IPropertyProvider>& provider,
    const boost::shared_ptr<IPropertyBank>& lastPropertyBank)
{
    return CreateChainedPropertyBank(std::vector<boost::shared_ptr<IPropertyProvider>>(1, provider),
                                     lastPropertyBank);
}
