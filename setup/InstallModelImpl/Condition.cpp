/*
 * Stores the parts of one condition exactly as given and returns them unchanged. Nothing is tested
 * or converted here, so deciding which form applies is left to the evaluator that reads the
 * getters.
 */
#include "InstallModelImpl/Condition.h"

#include "InstallModelImpl/IConditionOperator.h"

namespace InstallModel
{
// With only isset given, GetIsSet returns that text and the other getters return null, which is
// how an absent part is told from a present one.
Condition::Condition(const WStringPtr& property, const WStringPtr& value, const WStringPtr& casesensitive,
                     const WStringPtr& trim, const WStringPtr& isset, const WStringPtr& istrue,
                     const WStringPtr& isfalse,
                     const boost::shared_ptr<IConditionOperator>& conditionOperator)
    : m_property(property), m_value(value), m_caseSensitive(casesensitive), m_trim(trim), m_isSet(isset),
      m_isTrue(istrue), m_isFalse(isfalse), m_conditionOperator(conditionOperator)
{
}

WStringPtr Condition::GetProperty() const
{
    return m_property;
}

WStringPtr Condition::GetValue() const
{
    return m_value;
}

WStringPtr Condition::GetCaseSensitive() const
{
    return m_caseSensitive;
}

WStringPtr Condition::GetTrim() const
{
    return m_trim;
}

WStringPtr Condition::GetIsSet() const
{
    return m_isSet;
}

WStringPtr Condition::GetIsTrue() const
{
    return m_isTrue;
}

WStringPtr Condition::GetIsFalse() const
{
    return m_isFalse;
}

boost::shared_ptr<IConditionOperator> Condition::GetConditionOperator() const
{
    return m_conditionOperator;
}
} // namespace InstallModel
