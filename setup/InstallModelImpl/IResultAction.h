// One action of the sequences the DU sequencer merges for a run.
#pragma once

#include "InstallModelImpl/IActionDeclaration.h"
#include "InstallModelImpl/IActionRef.h"
#include "InstallModelImpl/IDUSeedElement.h"

#include <boost/shared_ptr.hpp>

namespace InstallModel
{
/// An action reference as it stood in a seed, with the declaration it was resolved to.
/// Its source DU is that of the reference, not of the declaration.
class IResultAction : public virtual IDUSeedElement
{
  public:
    SeedElementType GetType() const final
    {
        return SeedElementType::ResultAction;
    }

    virtual boost::shared_ptr<IActionDeclaration> GetDeclaration() const = 0;
    virtual boost::shared_ptr<IActionRef> GetReference() const = 0;
};
} // namespace InstallModel
