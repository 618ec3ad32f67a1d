// The argument record of references.
#pragma once

#include "InstallModelImpl/IArgData.h"

namespace InstallModel
{
class ArgData final : public IArgData
{
  public:
    /// Fails "name.get() != NULL", then "value.get() != NULL".
    ArgData(const WStringPtr& name, const WStringPtr& value);

    WStringPtr GetName() const override;
    WStringPtr GetValue() const override;

  private:
    WStringPtr m_name;
    WStringPtr m_value;
};
} // namespace InstallModel
