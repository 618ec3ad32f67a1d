// One output of an action or dialog.
#pragma once

#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// An `output`: the output id and the id of the property that receives it (the reader
/// gives the output id when the seed names no property).
class IOutputData
{
  public:
    virtual ~IOutputData() = default;

    virtual WStringPtr GetId() const = 0;
    virtual WStringPtr GetProperty() const = 0;
};
} // namespace InstallModel
