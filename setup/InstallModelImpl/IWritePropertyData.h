// One property an older-style dialog writes.
#pragma once

#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// The property's default value and whether writing it is optional. Always created
/// and destroyed as WritePropertyData behind a shared_ptr.
class IWritePropertyData
{
  public:
    virtual WStringPtr GetValue() const = 0;
    virtual bool IsOptional() const = 0;

  protected:
    ~IWritePropertyData() = default;
};
} // namespace InstallModel
