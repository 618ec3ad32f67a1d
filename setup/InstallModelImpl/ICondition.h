// A test of one property, or a nested combination of tests.
#pragma once

#include "InstallModelImpl/IConditionOperatable.h"
#include "InstallModelImpl/ISeedElement.h"
#include "InstallModelImpl/SeedTypes.h"

#include <boost/shared_ptr.hpp>

namespace InstallModel
{
class IConditionOperator;

/// A `condition`: when the nested operator is set the condition stands for it, else
/// the evaluator uses the first present form of property/value, isset, istrue, isfalse.
/// Every member may be null; the evaluator reports a condition it cannot evaluate.
class ICondition : public virtual ISeedElement, public virtual IConditionOperatable
{
  public:
    SeedElementType GetType() const final
    {
        return SeedElementType::Condition;
    }

    virtual WStringPtr GetProperty() const = 0;
    virtual WStringPtr GetValue() const = 0;
    virtual WStringPtr GetCaseSensitive() const = 0;
    virtual WStringPtr GetTrim() const = 0;
    virtual WStringPtr GetIsSet() const = 0;
    virtual WStringPtr GetIsTrue() const = 0;
    virtual WStringPtr GetIsFalse() const = 0;
    virtual boost::shared_ptr<IConditionOperator> GetConditionOperator() const = 0;
};
} // namespace InstallModel
