#include "properties/ChainedPropertyBank.h"

#include "properties/BasicPropertyBank.h"
#include "properties/Property.h"
#include "properties/PropertyUtil.h"
#include "setuplib/Assert.h"
#include "setuplib/StringUtils.h"

#include <boost/make_shared.hpp>
#include <set>
#include <typeinfo>

ChainedPropertyBank::ChainedPropertyBank(const std::vector<boost::shared_ptr<IPropertyProvider>>& providers,
                                         const boost::shared_ptr<IPropertyBank>& lastPropertyBank)
    : m_providers(providers), m_lastBank(lastPropertyBank)
{
    m_providers.push_back(lastPropertyBank);
    // Only a layer of exactly this type: a class derived from it may answer otherwise.
    for (const auto& provider : m_providers)
    {
        const IPropertyProvider& layer = *provider;
        m_basicBanks.push_back(typeid(layer) == typeid(BasicPropertyBank)
                                   ? static_cast<const BasicPropertyBank*>(provider.get())
                                   : nullptr);
    }
}

ChainedPropertyBank::Found ChainedPropertyBank::Find(const std::wstring& id)
{
    Found found;
    std::wstring key;
    bool isFolded = false;
    for (std::size_t layer = m_providers.size(); layer-- > 0;)
    {
        if (const BasicPropertyBank* bank = m_basicBanks[layer])
        {
            // The bank's own precondition, checked where its getProperty would.
            VELMORA_ASSERT(!id.empty());
            if (!isFolded)
            {
                key = ToLower(id);
                isFolded = true;
            }
            found.stored = bank->FindFolded(id, key);
            if (found.stored)
                return found;
            continue;
        }
        found.provided = m_providers[layer]->getProperty(id);
        if (found.provided)
            return found;
    }
    return found;
}

boost::shared_ptr<Property> ChainedPropertyBank::getProperty(const std::wstring& id)
{
    const Found found = Find(id);
    // A bank's record is handed out as the bank itself would: as a copy.
    return found.stored ? boost::make_shared<Property>(*found.stored) : found.provided;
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
    // Through the search of getProperty, not the layers' getValue, so that a chain answers a value
    // from the same layer it would hand the property from.
    const Found found = Find(id);
    if (found.stored)
        return found.stored->GetValue();
    return found.provided ? found.provided->GetValue() : std::wstring();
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
