// The result action element of merged sequences.
#pragma once

#include "InstallModelImpl/DUSeedElement.h"
#include "InstallModelImpl/IResultAction.h"

namespace InstallModel
{
class ResultAction final : public IResultAction, public DUSeedElement
{
  public:
    /// Fails "actionDeclarationPtr.get() != NULL", then "actionRefPtr.get() != NULL", both
    /// before the reference is asked for its source DU; then "sourceDU.get() != NULL"
    /// when the reference has none.
    ResultAction(const boost::shared_ptr<IActionDeclaration>& actionDeclarationPtr,
                 const boost::shared_ptr<IActionRef>& actionRefPtr);

    boost::shared_ptr<IActionDeclaration> GetDeclaration() const override;
    boost::shared_ptr<IActionRef> GetReference() const override;

  private:
    boost::shared_ptr<IActionDeclaration> m_declaration;
    boost::shared_ptr<IActionRef> m_reference;
};
} // namespace InstallModel
