// The parameter record of declarations.
#pragma once

#include "InstallModelImpl/IParamData.h"

namespace InstallModel
{
class ParamData final : public IParamData
{
  public:
    /// Fails "name.get() != NULL" when the name is null; a null default is valid.
    ParamData(const WStringPtr& name, const WStringPtr& defaultValue);

    WStringPtr GetName() const override;
    WStringPtr GetDefault() const override;

  private:
    WStringPtr m_name;
    WStringPtr m_default;
};
} // namespace InstallModel
