// The and operator over conditions.
#pragma once

#include "InstallModelImpl/IConditionOperator.h"
#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// Holds when all its operands hold (also when it has none).
class IAndConditionOperator : public virtual IConditionOperator
{
  public:
    ConditionOperatorType GetConditionOperatorType() const final
    {
        return ConditionOperatorType::And;
    }

    /// A newly allocated copy of the operand list on every call; the caller may change it.
    virtual ElementListPtr<IConditionOperatable> GetOperands() const = 0;
};
} // namespace InstallModel
