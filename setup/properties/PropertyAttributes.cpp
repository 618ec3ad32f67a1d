/*
 * Holds the attribute record as a plain carrier: the constructor stores what it is given, the
 * getters hand it back unchanged, and the factory wraps a new record in a shared pointer.
 */
#include "properties/PropertyAttributes.h"

PropertyAttributes::PropertyAttributes(const std::wstring& id, bool hidden, bool isMutable,
                                       const boost::shared_ptr<std::wstring>& description,
                                       const boost::shared_ptr<std::wstring>& defaultValue)
    : m_id(id), m_hidden(hidden), m_isMutable(isMutable), m_description(description),
      m_defaultValue(defaultValue)
{
}

std::wstring PropertyAttributes::getId() const
{
    return m_id;
}

bool PropertyAttributes::isHidden() const
{
    return m_hidden;
}

bool PropertyAttributes::isMutable() const
{
    return m_isMutable;
}

// The returned pointer is the record's own, not a copy, so a caller that edits the text changes
// what later calls on this record return.
boost::shared_ptr<std::wstring> PropertyAttributes::getDescription() const
{
    return m_description;
}

boost::shared_ptr<std::wstring> PropertyAttributes::getDefaultValue() const
{
    return m_defaultValue;
}

boost::shared_ptr<PropertyAttributes> CreatePropertyAttributes(
    const std::wstring& id, bool hidden, bool isMutable, const boost::shared_ptr<std::wstring>& description,
    const boost::shared_ptr<std::wstring>& defaultValue)
{
    return boost::shared_ptr<PropertyAttributes>(
        new PropertyAttributes(id, hidden, isMutable, description, defaultValue));
}
