/*
 * Carries a text pointer and an optional flag, fixed at construction, to the getters.
 */
#include "InstallModelImpl/WritePropertyData.h"

#include "setuplib/Assert.h"

namespace InstallModel
{
WritePropertyData::WritePropertyData(const WStringPtr& value, bool optional)
    : m_value(value), m_isOptional(optional)
{
    // Only a null pointer fails here; an empty text passes.
    VELMORA_ASSERT(value.get() != NULL);
}

WStringPtr WritePropertyData::GetValue() const
{
    return m_value;
}

bool WritePropertyData::IsOptional() const
{
    return m_isOptional;
}
} // namespace InstallModel
