#include "properties/BasicPropertyBank.h"

#include "platform/InstallLog.h"
#include "properties/Property.h"
#include "properties/PropertyUtil.h"
#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"

#include <Poco/Format.h>
#include <boost/make_shared.hpp>
#include <iterator>

namespace
{
/// ToLower's key of an id, with the id's kind (PropertyUtil::GetIdKind) from the same
/// pass. An ASCII id without a NUL (almost every id) is folded in that pass, into a
/// buffer of the key's own when it is short, so that finding or storing a property
/// makes no allocation for its key; any other id is folded by ToLower itself.
class FoldedKey
{
  public:
    explicit FoldedKey(const std::wstring& id, PropertyIdKind* kind = nullptr)
    {
        wchar_t* folded = m_short;
        if (id.size() > ShortLength)
        {
            m_long.resize(id.size());
            folded = &m_long[0];
        }
        std::size_t firstDollar = std::wstring::npos;
        for (std::size_t i = 0; i < id.size(); ++i)
        {
            wchar_t c = id[i];
            if (c <= 0 || c >= 0x80)
            {
                if (kind != nullptr)
                    *kind = PropertyUtil::GetIdKind(id);
                m_long = ToLower(id);
                m_key = m_long;
                return;
            }
            if (c >= L'A' && c <= L'Z')
                c = static_cast<wchar_t>(c - L'A' + L'a');
            else if (c == L'$' && firstDollar == std::wstring::npos)
                firstDollar = i;
            folded[i] = c;
        }
        if (kind != nullptr)
            *kind = PropertyUtil::GetIdKind(id.size(), firstDollar);
        m_key = std::wstring_view(folded, id.size());
    }
    FoldedKey(const FoldedKey&) = delete;
    FoldedKey& operator=(const FoldedKey&) = delete;

    std::wstring_view View() const
    {
        return m_key;
    }

  private:
    static const std::size_t ShortLength = 64;

    wchar_t m_short[ShortLength];
    std::wstring m_long;
    std::wstring_view m_key;
};

/// A DU scope names a DU by its reference (core id, version, locale). A key scoped by
/// a resolved id carries an object-model suffix before the "$" instead: the value
/// would never be found by readers that qualify with the reference.
bool HasResolvedIdQualifier(std::wstring_view key)
{
    return key.find(L"-32$") != std::wstring_view::npos || key.find(L"-64$") != std::wstring_view::npos ||
           key.find(L"-nu$") != std::wstring_view::npos;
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

const Property* BasicPropertyBank::FindFolded(const std::wstring& id, std::wstring_view key) const
{
    const PropertyMap& map = MapFor(id);
    const PropertyMap::const_iterator found = map.find(key);
    return found == map.end() ? nullptr : &found->property;
}

boost::shared_ptr<Property> BasicPropertyBank::getProperty(const std::wstring& id)
{
    VELMORA_ASSERT(!id.empty());
    const Property* found = FindFolded(id, FoldedKey(id).View());
    if (!found)
        return boost::shared_ptr<Property>();
    // A copy, so that a caller changing it does not change the bank.
    return boost::make_shared<Property>(*found);
}

boost::shared_ptr<std::vector<std::wstring>> BasicPropertyBank::getPropertyIds()
{
    const boost::shared_ptr<std::vector<std::wstring>> ids = boost::make_shared<std::vector<std::wstring>>();
    ids->reserve(m_plainProperties.size() + m_scopedProperties.size());
    for (const PropertyMap* map : {&m_plainProperties, &m_scopedProperties})
        for (const Record& record : *map)
            ids->emplace_back(record.property.Key());
    return ids;
}

std::wstring BasicPropertyBank::getValue(const std::wstring& id)
{
    VELMORA_ASSERT(!id.empty());
    const Property* found = FindFolded(id, FoldedKey(id).View());
    return found ? found->GetValue() : std::wstring();
}

void BasicPropertyBank::ReportDoubtfulId(const std::wstring& id, std::wstring_view key, PropertyIdKind kind,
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
    VELMORA_ASSERT_AS(property, "prop", L"");
    const std::wstring id = property->GetId();
    VELMORA_ASSERT(!id.empty());

    PropertyIdKind kind = PropertyIdKind::Invalid;
    const FoldedKey key(id, &kind);
    ReportDoubtfulId(id, key.View(), kind, true);
    // The record carries the given spelling of the id; an earlier record of the key takes
    // it in place.
    PropertyMap& map = MapFor(kind);
    const PropertyMap::iterator place = map.lower_bound(key.View());
    if (place != map.end() && place->property.Key() == key.View())
        place->property.Replace(*property);
    else
        map.emplace_hint(place, key.View(), property->IdView(), property->ValueView());
}

void BasicPropertyBank::setValue(const std::wstring& id, const std::wstring& value)
{
    VELMORA_ASSERT(!id.empty());

    PropertyIdKind kind = PropertyIdKind::Invalid;
    const FoldedKey key(id, &kind);
    ReportDoubtfulId(id, key.View(), kind, false);
    PropertyMap& map = MapFor(kind);
    // Ids that come in key order (a response file as the engine writes it) go after the
    // last record after one comparison; any other takes one walk down the tree, which finds
    // the record or the place for a new one. A record is made only when none has the key.
    PropertyMap::iterator place = map.end();
    if (!map.empty() && !KeyLess::Before(std::prev(place)->property.Key(), key.View()))
    {
        place = map.lower_bound(key.View());
        if (place != map.end() && place->property.Key() == key.View())
        {
            place->property.SetValue(value); // the spelling it was stored with stays
            return;
        }
    }
    map.emplace_hint(place, key.View(), id, value);
}

void BasicPropertyBank::Clear()
{
    m_plainProperties.clear();
    m_scopedProperties.clear();
}
