// The condition element.
#pragma once

#include "InstallModelImpl/ICondition.h"

namespace InstallModel
{
/// Accepts any combination of members, all of which may be null.
class Condition final : public ICondition
{
  public:
    // The first seven parameters share one type, so two swapped arguments still compile; keep to
    // the order property, value, casesensitive, trim, isset, istrue, isfalse.
    Condition(const WStringPtr& property, const WStringPtr& value, const WStringPtr& casesensitive,
              const WStringPtr& trim, const WStringPtr& isset, const WStringPtr& istrue,
              const WStringPtr& isfalse, const boost::shared_ptr<IConditionOperator>& conditionOperator);

    WStringPtr GetProperty() const override;
    WStringPtr GetValue() const override;
    WStringPtr GetCaseSensitive() const override;
    WStringPtr GetTrim() const override;
    WStringPtr GetIsSet() const override;
    WStringPtr GetIsTrue() const override;
    WStringPtr GetIsFalse() const override;
    boost::shared_ptr<IConditionOperator> GetConditionOperator() const override;

  private:
    WStringPtr m_property;
    WStringPtr m_value;
    // Kept as text, not as a bool, so null can still mean that nothing was given; the trim and
    // is-tests work the same way.
    WStringPtr m_caseSensitive;
    WStringPtr m_trim;
    WStringPtr m_isSet;
    WStringPtr m_isTrue;
    WStringPtr m_isFalse;
    // Lets conditions nest: an operator can hold operands that are conditions with operators of
    // their own.
    boost::shared_ptr<IConditionOperator> m_conditionOperator;
};
} // namespace InstallModel
