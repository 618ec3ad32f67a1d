#include "InstallModelImpl/OrConditionOperator.h"

namespace InstallModel
{
OrConditionOperator::OrConditionOperator(const ElementListPtr<IConditionOperatable>& operands)
    : m_operands(operands)
{
}

ElementListPtr<IConditionOperatable> OrConditionOperator::GetOperands() const
{
    // An operator accepts a null list; answering an empty copy keeps evaluators that
    // walk the operands from dereferencing null.
    if (!m_operands)
    {
        return ElementListPtr<IConditionOperatable>(new ElementList<IConditionOperatable>());
    }
    return CopyElementList(m_operands);
}
} // namespace InstallModel
