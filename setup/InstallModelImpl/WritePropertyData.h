// The write-property record of older-style dialog declarations.
#pragma once

#include "InstallModelImpl/IWritePropertyData.h"

namespace InstallModel
{
class WritePropertyData final : public IWritePropertyData
{
  public:
    /// Fails "value.get() != NULL".
    WritePropertyData(const WStringPtr& value, bool optional);

    WStringPtr GetValue() const override;
    bool IsOptional() const override;

  private:
    WStringPtr m_value;
    bool m_isOptional;
};
} // namespace InstallModel
