/*
 * Pairs an output id with a property id; only the output id is checked, so GetProperty can return
 * null.
 */
#include "InstallModelImpl/OutputData.h"

#include "setuplib/Assert.h"

namespace InstallModel
{
OutputData::OutputData(const WStringPtr& id, const WStringPtr& property) : m_id(id), m_property(property)
{
    VELMORA_ASSERT(id);
}

WStringPtr OutputData::GetId() const
{
    return m_id;
}

WStringPtr OutputData::GetProperty() const
{
    return m_property;
}
} // namespace InstallModel
