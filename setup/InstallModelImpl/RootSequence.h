// The root sequence element.
#pragma once

#include "InstallModelImpl/DUSeedElement.h"
#include "InstallModelImpl/IRootSequence.h"

namespace InstallModel
{
class RootSequence final : public IRootSequence, public DUSeedElement
{
  public:
    /// As read from a seed: copies the child list (the elements are shared). Fails
    /// "sourceDU.get() != NULL", then "childElems.get() != NULL".
    RootSequence(RootSequenceType type, const boost::shared_ptr<RevisionedID>& sourceDU,
                 const ElementListPtr<IDUSeedElement>& childElems);
    /// For the DU sequencer: starts with a new, empty child list that it fills.
    RootSequence(RootSequenceType type, const boost::shared_ptr<RevisionedID>& sourceDU);

    RootSequenceType GetRootSequenceType() const override;
    ElementListPtr<IDUSeedElement> GetChildElements() const override;

  private:
    RootSequenceType m_type;
    ElementListPtr<IDUSeedElement> m_childElements;
};
} // namespace InstallModel
