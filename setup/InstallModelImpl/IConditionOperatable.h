// Whatever can stand where a condition is expected.
#pragma once

#include "InstallModelImpl/ISeedElement.h"

namespace InstallModel
{
/// A condition or a condition operator; no operations of its own.
class IConditionOperatable : public virtual ISeedElement
{
};
} // namespace InstallModel
