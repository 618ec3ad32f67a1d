// One parameter of an action, dialog or validator declaration.
#pragma once

#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// A `param` of a declaration: a name (never null) and a default value (null when absent).
class IParamData
{
  public:
    virtual ~IParamData() = default;

    virtual WStringPtr GetName() const = 0;
    virtual WStringPtr GetDefault() const = 0;
};
} // namespace InstallModel
