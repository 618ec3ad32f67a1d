/*
 * Carries the attributes of one property declaration as raw texts from the constructor to the
 * getters. Nothing is parsed or defaulted here, so callers interpret the texts and handle null for
 * an absent attribute.
 */
#include "InstallModelImpl/PropertyDeclaration.h"

#include "setuplib/Assert.h"

namespace InstallModel
{
PropertyDeclaration::PropertyDeclaration(const WStringPtr& id, const WStringPtr& hidden,
                                         const WStringPtr& isMutable, const WStringPtr& local,
                                         const WStringPtr& description, const WStringPtr& defaultValue)
    : m_id(id), m_hidden(hidden), m_isMutable(isMutable), m_local(local), m_description(description),
      m_defaultValue(defaultValue)
{
    // Only the id is required; the other five texts may be null.
    VELMORA_ASSERT(id);
}

WStringPtr PropertyDeclaration::GetId() const
{
    return m_id;
}

WStringPtr PropertyDeclaration::GetHidden() const
{
    return m_hidden;
}

WStringPtr PropertyDeclaration::GetIsMutable() const
{
    // A text, not a bool: a non-null pointer means the attribute was given, not that it is true.
    return m_isMutable;
}

WStringPtr PropertyDeclaration::GetLocal() const
{
    return m_local;
}

WStringPtr PropertyDeclaration::GetDescription() const
{
    return m_description;
}

WStringPtr PropertyDeclaration::GetDefaultValue() const
{
    return m_defaultValue;
}
} // namespace InstallModel
