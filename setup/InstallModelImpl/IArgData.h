// One argument of an action, dialog or validator reference.
#pragma once

#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// An `arg` of a reference: a name and a value, neither null.
class IArgData
{
  public:
    virtual ~IArgData() = default;

    virtual WStringPtr GetName() const = 0;
    virtual WStringPtr GetValue() const = 0;
};
} // namespace InstallModel
