// The not condition operator element.
#pragma once

#include "InstallModelImpl/INotConditionOperator.h"

namespace InstallModel
{
class NotConditionOperator final : public INotConditionOperator
{
  public:
    // Keeps the operand as given, without a null check, so a null operand comes back from
    // GetOperand as null.
    explicit NotConditionOperator(const boost::shared_ptr<IConditionOperatable>& operand);

    boost::shared_ptr<IConditionOperatable> GetOperand() const override;

  private:
    boost::shared_ptr<IConditionOperatable> m_operand;
};
} // namespace InstallModel
