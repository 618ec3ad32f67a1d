/*
 * Folds the names once on construction and folds the asked id on each lookup, so both sides meet
 * on the same key whatever their ASCII case.
 */
#include "properties/SimplePropertyProvider.h"

#include "properties/Property.h"
#include "properties/PropertyUtil.h"
#include "setuplib/StringUtils.h"

SimplePropertyProvider::SimplePropertyProvider(const std::map<std::wstring, std::wstring>& values)
{
    // In source order, so that of names folding together the last one stays.
    for (const auto& entry : values)
        m_values[ToLowerAscii(entry.first)] = entry.second;
}

boost::shared_ptr<Property> SimplePropertyProvider::getProperty(const std::wstring& id)
{
    const std::map<std::wstring, std::wstring>::const_iterator found = m_values.find(ToLowerAscii(id));
    if (found == m_values.end())
        return boost::shared_ptr<Property>();
    // Each call makes a new Property, so two lookups of one id return separate objects.
    return boost::shared_ptr<Property>(new Property(found->first, found->second));
}

boost::shared_ptr<std::vector<std::wstring>> SimplePropertyProvider::getPropertyIds()
{
    return CollectMapKeys(m_values);
}

std::wstring SimplePropertyProvider::getValue(const std::wstring& id)
{
    const std::map<std::wstring, std::wstring>::const_iterator found = m_values.find(ToLowerAscii(id));
    // An absent id and one stored with an empty value look the same here; getProperty tells them
    // apart, as it returns null only for the absent one.
    return found == m_values.end() ? std::wstring() : found->second;
}

boost::shared_ptr<IPropertyProvider> CreateSimplePropertyProvider(
    const std::map<std::wstring, std::wstring>& values)
{
    return boost::shared_ptr<IPropertyProvider>(new SimplePropertyProvider(values));
}
