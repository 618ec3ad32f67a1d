/*
 * Keeps properties in a map keyed by the lower-cased id, so that "$Foo" and "$FOO" meet in one
 * record. getProperty, getValue and both writers fold the id the same way before they touch the
 * map; a lookup that skipped the folding could miss its record. Each writer checks the id, logs
 * the change, and only then alters the map.
 */
#include "properties/SpecialPropertyBank.h"

#include "platform/InstallLog.h"
#include "properties/Property.h"
#include "properties/PropertyUtil.h"
#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"

namespace
{
/// The bank is meant for "$" ids only; anything else is logged, then kept.
void CheckSpecial(const std::wstring& id)
{
    if (!StartsWithDollar(id))
        InstallLog::Error(L"SpecialPropertyBank::setProperty Encountering non-special properties!");
}
} // namespace

boost::shared_ptr<Property> SpecialPropertyBank::getProperty(const std::wstring& id)
{
    const auto found = m_properties.find(ToLowerAscii(id));
    if (found == m_properties.end())
        return boost::shared_ptr<Property>();
    return boost::shared_ptr<Property>(new Property(found->second));
}

boost::shared_ptr<std::vector<std::wstring>> SpecialPropertyBank::getPropertyIds()
{
    return CollectMapKeys(m_properties);
}

std::wstring SpecialPropertyBank::getValue(const std::wstring& id)
{
    const auto found = m_properties.find(ToLowerAscii(id));
    // Absent and empty look alike here, both giving ""; a caller that must tell them apart needs
    // getProperty, which answers null for an absent id.
    return found == m_properties.end() ? std::wstring() : found->second->GetValue();
}

void SpecialPropertyBank::setProperty(const boost::shared_ptr<Property>& prop)
{
    VELMORA_ASSERT(prop);
    const std::wstring id = prop->GetId();
    VELMORA_ASSERT(!id.empty());
    CheckSpecial(id);

    const std::wstring key = ToLowerAscii(id);
    const auto found = m_properties.find(key);
    // The log line comes before the assignment because found still leads to the old record, whose
    // value the update line quotes.
    if (found != m_properties.end())
        InstallLog::Info(L"S-Bank(" + BankName() + L")::setP update " + id + L" from " +
                         found->second->GetValue() + L" to " + prop->GetValue());
    else
        InstallLog::Info(L"S-Bank(" + BankName() + L")::setP create " + id + L" with " + prop->GetValue());
    m_properties[key] = boost::shared_ptr<Property>(new Property(prop));
}

void SpecialPropertyBank::setValue(const std::wstring& id, const std::wstring& value)
{
    VELMORA_ASSERT(!id.empty());
    CheckSpecial(id);

    const std::wstring key = ToLowerAscii(id);
    const auto found = m_properties.find(key);
    if (found != m_properties.end())
    {
        InstallLog::Info(L"S-Bank(" + BankName() + L")::setV update " + id + L" from " +
                         found->second->GetValue() + L" to " + value);
        // Only the value changes, so the record keeps the spelling of its id, whereas setProperty
        // swaps in a whole new record.
        found->second->SetValue(value);
        return;
    }
    InstallLog::Info(L"S-Bank(" + BankName() + L")::setV create " + id + L" with " + value);
    m_properties[key] = boost::shared_ptr<Property>(new Property(id, value));
}

std::wstring SpecialPropertyBank::BankName() const
{
    return ToWideString(FormatBankPointer(this));
}
