#include "InstallModelImpl/ResultAction.h"

#include "setuplib/Assert.h"

namespace InstallModel
{
namespace
{
// The source-DU part is built from the reference before the constructor body runs, so
// both inputs are tested here: a null reference must end in its assertion, not in a
// null dereference.
boost::shared_ptr<RevisionedID> CheckedSourceDU(
    const boost::shared_ptr<IActionDeclaration>& actionDeclarationPtr,
    const boost::shared_ptr<IActionRef>& actionRefPtr)
{
    VELMORA_ASSERT(actionDeclarationPtr.get() != NULL);
    VELMORA_ASSERT(actionRefPtr.get() != NULL);
    return actionRefPtr->GetSourceDU();
}
} // namespace

ResultAction::ResultAction(const boost::shared_ptr<IActionDeclaration>& actionDeclarationPtr,
                           const boost::shared_ptr<IActionRef>& actionRefPtr)
    : DUSeedElement(CheckedSourceDU(actionDeclarationPtr, actionRefPtr)), m_declaration(actionDeclarationPtr),
      m_reference(actionRefPtr)
{
}

boost::shared_ptr<IActionDeclaration> ResultAction::GetDeclaration() const
{
    return m_declaration;
}

boost::shared_ptr<IActionRef> ResultAction::GetReference() const
{
    return m_reference;
}
} // namespace InstallModel
