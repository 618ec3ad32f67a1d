// The required-DU record of DU models.
#pragma once

#include "InstallModelImpl/IRequiredDUData.h"

namespace InstallModel
{
class RequiredDUData final : public IRequiredDUData
{
  public:
    /// Checks nothing: the reader has already refused ids without a core id.
    RequiredDUData(RefID refId, bool trigger);

    RefID getRefId() const override;
    const RefID& refIdInPlace() const override
    {
        return m_refId;
    }
    bool getTrigger() const override;

  private:
    RefID m_refId;
    bool m_trigger;
};
} // namespace InstallModel
