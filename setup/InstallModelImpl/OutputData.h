// The output record of declarations and references.
#pragma once

#include "InstallModelImpl/IOutputData.h"

namespace InstallModel
{
class OutputData final : public IOutputData
{
  public:
    /// Fails "id" when the output id is null.
    OutputData(const WStringPtr& id, const WStringPtr& property);

    WStringPtr GetId() const override;
    WStringPtr GetProperty() const override;

  private:
    WStringPtr m_id;
    WStringPtr m_property;
};
} // namespace InstallModel
