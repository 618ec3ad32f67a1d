/*
 * Stores the five texts of a product property declaration and returns them unchanged; there is no
 * source DU and no local text here, and the id alone is required.
 */
#include "InstallModelImpl/PropertyDeclarationRef.h"

#include "setuplib/Assert.h"

namespace InstallModel
{
PropertyDeclarationRef::PropertyDeclarationRef(const WStringPtr& id, const WStringPtr& hidden,
                                               const WStringPtr& isMutable, const WStringPtr& description,
                                               const WStringPtr& defaultValue)
    : m_id(id), m_hidden(hidden), m_isMutable(isMutable), m_description(description),
      m_defaultValue(defaultValue)
{
    // Tests the pointer, not the text, so an id that is present but empty passes. Copying a null
    // pointer in the initializers above is harmless, so the check can wait until here.
    VELMORA_ASSERT(id);
}

WStringPtr PropertyDeclarationRef::GetId() const
{
    return m_id;
}

WStringPtr PropertyDeclarationRef::GetHidden() const
{
    return m_hidden;
}

WStringPtr PropertyDeclarationRef::GetIsMutable() const
{
    return m_isMutable;
}

WStringPtr PropertyDeclarationRef::GetDescription() const
{
    return m_description;
}

WStringPtr PropertyDeclarationRef::GetDefaultValue() const
{
    return m_defaultValue;
}
} // namespace InstallModel
