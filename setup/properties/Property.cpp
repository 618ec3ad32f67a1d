#include "properties/Property.h"

#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"

Property::Property(const std::wstring& id_, const std::wstring& value_)
{
    // The assertion texts are matched by log readers; keep their spelling.
    // clang-format off
    VELMORA_ASSERT(!id_.empty ());
    // clang-format on
    m_id = id_;
    m_value = value_;
}

Property::Property(const boost::shared_ptr<Property>& other)
{
    VELMORA_ASSERT_MSG(other, L"A property can only be copied from an existing property.");
    m_id = other->m_id;
    m_value = other->m_value;
}

Property::Property(const Property& other) = default;

Property& Property::operator=(const Property& other) = default;

Property::~Property()
{
    InstallLog::Trace(L"Destroy property: " + m_id);
}

std::wstring Property::GetId() const
{
    return m_id;
}

std::wstring Property::GetValue() const
{
    return m_value;
}

void Property::SetId(const std::wstring& newId)
{
    // clang-format off
    VELMORA_ASSERT(!newId.empty ());
    // clang-format on
    m_id = newId;
}

void Property::SetValue(const std::wstring& value)
{
    m_value = value;
}

void Property::Dump() const
{
    InstallLog::Debug(PocoWrapper::format(L"| Property: %25s = %s", m_id, m_value));
}
