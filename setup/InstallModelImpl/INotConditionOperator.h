// The not operator over a condition.
#pragma once

#include "InstallModelImpl/IConditionOperator.h"

#include <boost/shared_ptr.hpp>

namespace InstallModel
{
/// Holds when its single operand does not.
class INotConditionOperator : public virtual IConditionOperator
{
  public:
    ConditionOperatorType GetConditionOperatorType() const final
    {
        return ConditionOperatorType::Not;
    }

    virtual boost::shared_ptr<IConditionOperatable> GetOperand() const = 0;
};
} // namespace InstallModel
