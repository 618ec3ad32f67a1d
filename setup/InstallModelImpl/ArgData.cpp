/*
 * Holds one name and value pair, asserts that neither is null, and returns the same shared
 * pointers it was given.
 */
#include "InstallModelImpl/ArgData.h"

#include "setuplib/Assert.h"

namespace InstallModel
{
ArgData::ArgData(const WStringPtr& name, const WStringPtr& value) : m_name(name), m_value(value)
{
    VELMORA_ASSERT(name.get() != NULL);
    VELMORA_ASSERT(value.get() != NULL);
}

WStringPtr ArgData::GetName() const
{
    return m_name;
}

WStringPtr ArgData::GetValue() const
{
    return m_value;
}
} // namespace InstallModel
