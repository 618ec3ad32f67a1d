#include "properties/BasicPropertyBank.h"

#include "platform/InstallLog.h"
#include "properties/Property.h"
#include "properties/PropertyUtil.h"
#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"

#include <Poco/Format.h>
#include <boost/make_shared.hpp>
#include <utility>

namespace
{
/// A DU scope names a DU by its reference (core id, version, locale). A key scoped by
/// a resolved id carries an object-model suffix before the "$" instead: the value
/// would never be found by readers that qualify with the reference.
bool HasResolvedIdQualifier(const std::wstring& key)
{
    return key.find(L"-32$") != std::wstring::npos || key.find(L"-64$") != std::wstring::npos ||
           key.find(L"-nu$") != std::wstring::npos;
}
} // namespace

BasicPropertyBank::PropertyMap& BasicPropertyBank::MapFor(const std::wstring& id)
{
    return PropertyUtil::IsScopedId(id) ? m_scopedProperties : m_plainProperties;
}

const BasicPropertyBank::PropertyMap& BasicPropertyBank::MapFor(const std::wstring& id) const
{
    return PropertyUtil::IsScopedId(id) ? m_scopedProperties : m_plainProperties;
}

const Property* BasicPropertyBank::FindFolded(const std::wstring& id, const std::wstring& key) const
{
    const PropertyMap& map = MapFor(id);
    const PropertyMap::const_iterator found = map.find(key);
    return found == map.end() ? nullptr : found->second.get();
}

boost::shared_ptr<Property> BasicPropertyBank::getProperty(const std::wstring& id)
{
    VELMORA_ASSERT(!id.empty());
    const Property* found = FindFolded(id, ToLower(id));
    if (!found)
        return boost::shared_ptr<Property>();
    // A copy, so that a caller changing it does not change the bank.
    return boost::make_shared<Property>(*found);
}

boost::shared_ptr<std::vector<std::wstring>> BasicPropertyBank::getPropertyIds()
{
    boost::shared_ptr<std::vector<std::wstring>> ids = CollectMapKeys(m_plainProperties);
    ids->reserve(ids->size() + m_scopedProperties.size());
    for (const auto& entry : m_scopedProperties)
        ids->push_back(entry.first);
    return ids;
}

std::wstring BasicPropertyBank::getValue(const std::wstring& id)
{
    VELMORA_ASSERT(!id.empty());
    const Property* found = FindFolded(id, ToLower(id));
    return found ? found->GetValue() : std::wstring();
}

void BasicPropertyBank::ReportDoubtfulId(const std::wstring& id, const std::wstring& key,
                                         bool isWarning) const
{
    const PropertyIdKind kind = PropertyUtil::GetIdKind(id);
    if (kind == PropertyIdKind::Special)
    {
        // "$" properties belong to the special banks; one stored here shadows or is
        // shadowed by the engine's own value depending on the chain, so say so.
        const std::string line = Poco::format(std::string("PBank(%s)::setValue(): special property %s found"),
                                              FormatBankPointer(this), ToUtf8String(id));
        if (isWarning)
            InstallLog::Warn(line);
        else
            InstallLog::Info(line);
    }
    if ((kind == PropertyIdKind::Scoped || kind == PropertyIdKind::Special) && HasResolvedIdQualifier(key))
        InstallLog::Error(L"Qualified id detected with resolved id qualifier (should be ref id).  Id: " + id);
}

void BasicPropertyBank::setProperty(const boost::shared_ptr<Property>& property)
{
    const boost::shared_ptr<Property>& prop = property;
    VELMORA_ASSERT(prop);
    const std::wstring id = prop->GetId();
    VELMORA_ASSERT(!id.empty());

    const std::wstring key = ToLower(id);
    ReportDoubtfulId(id, key, true);
    // The copy carries the given spelling of the id, replacing an earlier one.
    boost::shared_ptr<Property> copy(new Property(prop));
    MapFor(id)[key] = copy;
}

void BasicPropertyBank::setValue(const std::wstring& id, const std::wstring& value)
{
    VELMORA_ASSERT(!id.empty());

    std::wstring key = ToLower(id);
    ReportDoubtfulId(id, key, false);
    PropertyMap& map = MapFor(id);
    // One walk down the tree finds the entry or the place for a new one; ids that come
    // in key order (a response file as the engine writes it) need no walk at all.
    const PropertyMap::iterator place =
        map.empty() || map.rbegin()->first < key ? map.end() : map.lower_bound(key);
    if (place != map.end() && place->first == key)
        place->second->SetValue(value); // the spelling it was stored with stays
    else
        map.emplace_hint(place, std::move(key), boost::make_shared<Property>(id, value));
}

void BasicPropertyBank::Clear()
{
    m_plainProperties.clear();
    m_scopedProperties.clear();
}
