// The install or uninstall root sequence of a DU, or of a whole run.
#pragma once

#include "InstallModelImpl/IDUSeedElement.h"
#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// Which root sequence: a walker that meets another value reports it as unknown.
enum class RootSequenceType : int
{
    Install = 0,
    Uninstall = 1,
};

/// The top of a DU's install or uninstall flow. The child list is the element's own:
/// the DU sequencer appends to the list GetChildElements hands out while it builds the
/// root sequences of a run; nobody else changes it.
class IRootSequence : public virtual IDUSeedElement
{
  public:
    SeedElementType GetType() const final
    {
        return SeedElementType::RootSequence;
    }

    virtual RootSequenceType GetRootSequenceType() const = 0;
    /// The held child list (sequence declarations and references, action references,
    /// property elements), never a copy.
    virtual ElementListPtr<IDUSeedElement> GetChildElements() const = 0;
};
} // namespace InstallModel
