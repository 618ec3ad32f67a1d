#include "properties/BasicPropertyBank.h"

#include "platform/InstallLog.h"
#include "properties/Property.h"
#include "properties/PropertyUtil.h"
#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"

#include <Poco/Format.h>
#include <boost/make_shared.hpp>
#include <tuple>
#include <utility>

namespace
{
/// ToLower's key, folded in one pass when the id is ASCII without a NUL (almost every
/// id), else by ToLower itself; with kind, the id's kind (PropertyUtil::GetIdKind) from
/// the same pass.
std::wstring KeyOf(const std::wstring& id, PropertyIdKind* kind = nullptr)
{
    std::wstring key(id);
    std::size_t firstDollar = std::wstring::npos;
    for (std::size_t i = 0; i < key.size(); ++i)
    {
        wchar_t& c = key[i];
        if (c <= 0 || c >= 0x80)
        {
            if (kind != nullptr)
                *kind = PropertyUtil::GetIdKind(id);
            return ToLower(id);
        }
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
        else if (c == L'$' && firstDollar == std::wstring::npos)
            firstDollar = i;
    }
    if (kind != nullptr)
        *kind = PropertyUtil::GetIdKind(id.size(), firstDollar);
    return key;
}

/// A DU scope names a DU by its reference (core id, version, locale). A key scoped by
/// a resolved id carries an object-model suffix before the "$" instead: the value
/// would never be found by readers that qualify with the reference.
bool HasResolvedIdQualifier(const std::wstring& key)
{
    return key.find(L"-32$") != std::wstring::npos || key.find(L"-64$") != std::wstring::npos ||
           key.find(L"-nu$") != std::wstring::npos;
}
} // namespace

BasicPropertyBank::PropertyMap& BasicPropertyBank::MapFor(PropertyIdKind kind)
{
    return kind == PropertyIdKind::Scoped || kind == PropertyIdKind::Special ? m_scopedProperties
                                                                             : m_plainProperties;
}

const BasicPropertyBank::PropertyMap& BasicPropertyBank::MapFor(const std::wstring& id) const
{
    return PropertyUtil::IsScopedId(id) ? m_scopedProperties : m_plainProperties;
}

const Property* BasicPropertyBank::FindFolded(const std::wstring& id, const std::wstring& key) const
{
    const PropertyMap& map = MapFor(id);
    const PropertyMap::const_iterator found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

boost::shared_ptr<Property> BasicPropertyBank::getProperty(const std::wstring& id)
{
    VELMORA_ASSERT(!id.empty());
    const Property* found = FindFolded(id, KeyOf(id));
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
    const Property* found = FindFolded(id, KeyOf(id));
    return found ? found->GetValue() : std::wstring();
}

void BasicPropertyBank::ReportDoubtfulId(const std::wstring& id, const std::wstring& key, PropertyIdKind kind,
                                         bool isWarning) const
{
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

    PropertyIdKind kind = PropertyIdKind::Invalid;
    std::wstring key = KeyOf(id, &kind);
    ReportDoubtfulId(id, key, kind, true);
    // The copy carries the given spelling of the id; an earlier record of the key takes
    // it in place.
    PropertyMap& map = MapFor(kind);
    const PropertyMap::iterator place = map.lower_bound(key);
    if (place != map.end() && place->first == key)
        place->second.Replace(*prop);
    else
        map.emplace_hint(place, std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                         std::forward_as_tuple(*prop));
}

void BasicPropertyBank::setValue(const std::wstring& id, const std::wstring& value)
{
    VELMORA_ASSERT(!id.empty());

    PropertyIdKind kind = PropertyIdKind::Invalid;
    std::wstring key = KeyOf(id, &kind);
    ReportDoubtfulId(id, key, kind, false);
    PropertyMap& map = MapFor(kind);
    // Ids that come in key order (a response file as the engine writes it) go after the
    // last entry after one comparison; any other takes one walk down the tree, which finds
    // the entry or the place for a new one. A record is made only when none has the key.
    const std::size_t entries = map.size();
    const PropertyMap::iterator place = map.try_emplace(map.end(), std::move(key), id, value);
    if (map.size() == entries)
        place->second.SetValue(value); // the spelling it was stored with stays
}

void BasicPropertyBank::Clear()
{
    m_plainProperties.clear();
    m_scopedProperties.clear();
}
