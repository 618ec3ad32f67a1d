// And, or and not over conditions.
#pragma once

#include "InstallModelImpl/IConditionOperatable.h"

namespace InstallModel
{
/// The kind of an operator; an evaluator that meets another value reports an
/// unhandled operator.
enum class ConditionOperatorType : int
{
    And = 0,
    Or = 1,
    Not = 2,
};

/// A condition operator; the kind tells which of the three operator interfaces it is.
class IConditionOperator : public virtual IConditionOperatable
{
  public:
    SeedElementType GetType() const final
    {
        return SeedElementType::ConditionOperator;
    }

    virtual ConditionOperatorType GetConditionOperatorType() const = 0;
};
} // namespace InstallModel
