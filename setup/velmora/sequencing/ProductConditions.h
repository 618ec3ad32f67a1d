// Evaluation of the conditions that guard product sequences, branches and
// prerequisites: property comparisons and tests, combined by and, or and not.
#pragma once

#include <boost/shared_ptr.hpp>

class IPropertyProvider;
class IPropertyResolver;

namespace InstallModel
{
class ICondition;
class IConditionOperatable;
class IConditionOperator;
} // namespace InstallModel

/// The condition over the provider's properties, with ids resolved at product scope.
/// A null provider means that no property is set. Conditions that cannot be evaluated
/// (no usable attribute, a property compared without a value, an unknown element or
/// operator) are logged and count as false; nothing is thrown. The condition and the
/// resolver must not be null (assertions). Keeps no state.
bool EvaluateCondition(const boost::shared_ptr<InstallModel::ICondition>& condition,
                       const boost::shared_ptr<IPropertyProvider>& provider,
                       const boost::shared_ptr<IPropertyResolver>& resolver);

/// One condition over a provider that must not be null. A nested operator decides
/// alone. Otherwise the first present attribute of "property", "isset", "istrue",
/// "isfalse" decides:
///  - "property" names the property by its id as written, then by the id resolved at
///    product scope; its value is compared with the expanded "value", trimmed and
///    case-folded as the expanded "trim" and "casesensitive" say. A property that is
///    not set matches only a present, empty "value" (Info line); a set property
///    without "value" is an error.
///  - "isset", "istrue" and "isfalse" name the property only by the id resolved at
///    product scope.
/// The property's own value is never expanded. An empty id names no property.
bool EvaluateProductConditionInternal(const boost::shared_ptr<InstallModel::ICondition>& condition,
                                      const boost::shared_ptr<IPropertyProvider>& provider,
                                      const boost::shared_ptr<IPropertyResolver>& resolver);

/// A condition or an operator, by the element's type; anything else (a null element
/// included) is logged at Error level and false.
bool EvaluateConditionOperatable(const boost::shared_ptr<InstallModel::IConditionOperatable>& operatable,
                                 const boost::shared_ptr<IPropertyProvider>& provider,
                                 const boost::shared_ptr<IPropertyResolver>& resolver);

/// and: every operand in order, stopping at the first false (true without operands);
/// or: stopping at the first true (false without operands); not: the negation of its
/// operand. Another kind is logged at Error level and false.
bool EvaluateConditionOperator(const boost::shared_ptr<InstallModel::IConditionOperator>& conditionOperator,
                               const boost::shared_ptr<IPropertyProvider>& provider,
                               const boost::shared_ptr<IPropertyResolver>& resolver);
