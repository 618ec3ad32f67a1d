#include "InstallModelImpl/RequiredDUData.h"

namespace InstallModel
{
RequiredDUData::RequiredDUData(const RefID& refId, bool trigger) : m_refId(refId), m_trigger(trigger)
{
}

RefID RequiredDUData::getRefId() const
{
    return m_refId;
}

bool RequiredDUData::getTrigger() const
{
    return m_trigger;
}
} // namespace InstallModel
