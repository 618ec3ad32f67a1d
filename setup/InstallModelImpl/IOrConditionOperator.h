// The or operator over conditions.
#pragma once

#include "InstallModelImpl/IConditionOperator.h"
#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// Holds when one of its operands holds (never when it has none).
class IOrConditionOperator : public virtual IConditionOperator
{
  public:
    ConditionOperatorType GetConditionOperatorType() const final
    {
        return ConditionOperatorType::Or;
    }

    /// A newly allocated copy of the operand list on every call; the caller may change it.
    virtual ElementListPtr<IConditionOperatable> GetOperands() const = 0;
};
} // namespace InstallModel
