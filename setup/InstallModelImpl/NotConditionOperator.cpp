/*
 * Stores the single operand of a negation and hands it back; evaluating it is left to callers.
 */
#include "InstallModelImpl/NotConditionOperator.h"

namespace InstallModel
{
NotConditionOperator::NotConditionOperator(const boost::shared_ptr<IConditionOperatable>& operand)
    : m_operand(operand)
{
}

boost::shared_ptr<IConditionOperatable> NotConditionOperator::GetOperand() const
{
    return m_operand;
}
} // namespace InstallModel
