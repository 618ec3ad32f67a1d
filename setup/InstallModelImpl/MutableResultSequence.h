// The result sequence that the DU sequencer fills.
#pragma once

#include "InstallModelImpl/DUSeedElement.h"
#include "InstallModelImpl/IResultSequence.h"

namespace InstallModel
{
/// Starts with three new, empty lists; the DU sequencer fills them while it merges the
/// root sequences of a run, and they are read-only from then on.
class MutableResultSequence final : public IResultSequence, public DUSeedElement
{
  public:
    /// Fails "sourceDU.get() != NULL", then "id.get() != NULL".
    MutableResultSequence(const boost::shared_ptr<RevisionedID>& sourceDU, const WStringPtr& id);

    WStringPtr GetId() const override;
    ElementListPtr<IDUSeedElement> GetChildElements() const override;
    ElementListPtr<IDUSeedElement> GetOwnElements() const override;
    ElementListPtr<IDUSeedElement> GetBeforeElements() const override;
    ElementListPtr<IDUSeedElement> GetAfterElements() const override;

  private:
    WStringPtr m_id;
    ElementListPtr<IDUSeedElement> m_beforeElements;
    ElementListPtr<IDUSeedElement> m_ownElements;
    ElementListPtr<IDUSeedElement> m_afterElements;
};
} // namespace InstallModel
