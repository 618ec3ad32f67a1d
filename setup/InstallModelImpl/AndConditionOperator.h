// The and condition operator element.
#pragma once

#include "InstallModelImpl/IAndConditionOperator.h"

namespace InstallModel
{
class AndConditionOperator final : public IAndConditionOperator
{
  public:
    /// Shares the given operand list (not copied); a null list counts as no operands.
    explicit AndConditionOperator(const ElementListPtr<IConditionOperatable>& operands);

    ElementListPtr<IConditionOperatable> GetOperands() const override;

  private:
    ElementListPtr<IConditionOperatable> m_operands;
};
} // namespace InstallModel
