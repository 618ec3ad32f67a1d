/*
 * Carries a reference id and a trigger flag, unchecked.
 */
#include "InstallModelImpl/RequiredDUData.h"

#include <utility>

namespace InstallModel
{
RequiredDUData::RequiredDUData(RefID refId, bool trigger) : m_refId(std::move(refId)), m_trigger(trigger)
{
}

RefID RequiredDUData::getRefId() const
{
    // Returns a copy; refIdInPlace gives a reference instead.
    return m_refId;
}

bool RequiredDUData::getTrigger() const
{
    return m_trigger;
}
} // namespace InstallModel
