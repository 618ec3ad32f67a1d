// The or condition operator element.
#pragma once

#include "InstallModelImpl/IOrConditionOperator.h"

namespace InstallModel
{
class OrConditionOperator final : public IOrConditionOperator
{
  public:
    /// Shares the given operand list (not copied); a null list counts as no operands.
    explicit OrConditionOperator(const ElementListPtr<IConditionOperatable>& operands);

    ElementListPtr<IConditionOperatable> GetOperands() const override;

  private:
    ElementListPtr<IConditionOperatable> m_operands;
};
} // namespace InstallModel
