// What both sequence executors (DUSequenceExecutor.h, ProductSequenceExecutor.h) do
// with one element: whether an action's declaration maps outputs, and a property
// element applied to its bank.
#pragma once

#include <boost/shared_ptr.hpp>

class IPropertyBank;
class IPropertyResolver;

namespace InstallModel
{
class IActionDeclaration;
class IPropertyElement;
} // namespace InstallModel

/// True when the declaration's output list is present.
bool HasOutputData(const boost::shared_ptr<InstallModel::IActionDeclaration>& actionDeclaration);

/// Sets the element's property, resolved in its DU's scope, in the bank, to its value
/// with the property references expanded against that bank.
void ApplyPropertyElement(const boost::shared_ptr<InstallModel::IPropertyElement>& element,
                          const boost::shared_ptr<IPropertyBank>& propertyBank,
                          const boost::shared_ptr<IPropertyResolver>& resolver);
