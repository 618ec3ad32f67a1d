/*
 * Keeps a property's optional bank key, id and value back to back in one string, told apart by two
 * lengths. With key dir, id Dir and value abc the text is dirDirabc, both lengths are 3 and the
 * value starts at 6. A method that changes the id must update its length in step, or the id and
 * value are cut at the wrong place.
 */
#include "properties/Property.h"

#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"

Property::Property(const std::wstring& id_, const std::wstring& value_)
{
    VELMORA_ASSERT_AS(!id_.empty(), "!id_.empty ()", L"");
    m_text.reserve(id_.size() + value_.size());
    m_text.append(id_).append(value_);
    m_idLength = id_.size();
}

Property::Property(const boost::shared_ptr<Property>& other)
{
    VELMORA_ASSERT_MSG(other, L"A property can only be copied from an existing property.");
    // Starting at the other's key length drops its key; the key length here stays 0 from its
    // initialiser.
    m_text.assign(other->m_text, other->m_keyLength, std::wstring::npos);
    m_idLength = other->m_idLength;
}

Property::Property(const Property& other)
    : m_text(other.m_text, other.m_keyLength, std::wstring::npos), m_idLength(other.m_idLength)
{
}

Property& Property::operator=(const Property& other)
{
    if (this != &other)
    {
        // Only the text after this record's own key is replaced, so the key length needs no
        // update.
        m_text.replace(m_keyLength, std::wstring::npos, other.m_text, other.m_keyLength, std::wstring::npos);
        m_idLength = other.m_idLength;
    }
    return *this;
}

Property::Property(std::wstring_view key, std::wstring_view id, std::wstring_view value)
    : m_keyLength(key.size()), m_idLength(id.size())
{
    m_text.reserve(key.size() + id.size() + value.size());
    m_text.append(key).append(id).append(value);
}

Property::Property(const Property& other, KeepKey)
    : m_text(other.m_text), m_keyLength(other.m_keyLength), m_idLength(other.m_idLength)
{
}

Property::~Property()
{
    TraceDestroyed();
}

std::wstring Property::GetId() const
{
    return m_text.substr(m_keyLength, m_idLength);
}

std::wstring Property::GetValue() const
{
    return m_text.substr(m_keyLength + m_idLength);
}

void Property::SetId(const std::wstring& newId)
{
    VELMORA_ASSERT_AS(!newId.empty(), "!newId.empty ()", L"");
    m_text.replace(m_keyLength, m_idLength, newId);
    m_idLength = newId.size();
}

void Property::SetValue(const std::wstring& value)
{
    m_text.replace(m_keyLength + m_idLength, std::wstring::npos, value);
}

void Property::Replace(const Property& other)
{
    // Must come before the assignment, since it logs the id the record still holds.
    TraceDestroyed();
    *this = other;
}

void Property::TraceDestroyed() const
{
    std::wstring line(L"Destroy property: ");
    line.append(m_text, m_keyLength, m_idLength);
    InstallLog::Trace(line);
}

void Property::Dump() const
{
    InstallLog::Debug(PocoWrapper::format(L"| Property: %25s = %s", GetId(), GetValue()));
}
