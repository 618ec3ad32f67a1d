/*
 * Holds a parameter's name and default text; the name must be set, while a null default is handed
 * back as null.
 */
#include "InstallModelImpl/ParamData.h"

#include "setuplib/Assert.h"

namespace InstallModel
{
ParamData::ParamData(const WStringPtr& name, const WStringPtr& defaultValue)
    : m_name(name), m_default(defaultValue)
{
    VELMORA_ASSERT(name.get() != NULL);
}

WStringPtr ParamData::GetName() const
{
    return m_name;
}

WStringPtr ParamData::GetDefault() const
{
    return m_default;
}
} // namespace InstallModel
