/*
 * Answers argument lookups from a private map; names are folded with TowLower both when stored and
 * when asked for, and the two must stay alike or lookups miss.
 */
#include "properties/MapArgProvider.h"

#include "setuplib/StringUtils.h"

MapArgProvider::MapArgProvider(const std::map<std::wstring, std::wstring>& arguments)
{
    // Assignment lets a later entry overwrite an earlier one: with DIR=a and dir=b, DIR sorts
    // first by default, so b remains.
    for (const auto& entry : arguments)
        m_arguments[TowLower(entry.first)] = entry.second;
}

boost::shared_ptr<std::wstring> MapArgProvider::getArg(const std::wstring& name)
{
    const auto found = m_arguments.find(TowLower(name));
    if (found == m_arguments.end())
        return boost::shared_ptr<std::wstring>();
    return boost::shared_ptr<std::wstring>(new std::wstring(found->second));
}

boost::shared_ptr<MapArgProvider> CreateMapArgProvider(const std::map<std::wstring, std::wstring>& arguments)
{
    return boost::shared_ptr<MapArgProvider>(new MapArgProvider(arguments));
}

boost::shared_ptr<MapArgProvider> CreateMapArgProvider()
{
    return CreateMapArgProvider(std::map<std::wstring, std::wstring>());
}
