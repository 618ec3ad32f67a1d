// The sequence declaration element.
#pragma once

#include "InstallModelImpl/DUSeedElement.h"
#include "InstallModelImpl/ISequenceDeclaration.h"

namespace InstallModel
{
class SequenceDeclaration final : public ISequenceDeclaration, public DUSeedElement
{
  public:
    /// Copies the child list (the elements are shared). Fails "sourceDU.get() != NULL",
    /// "id.get() != NULL", then "childElems.get() != NULL".
    SequenceDeclaration(const boost::shared_ptr<RevisionedID>& sourceDU, const WStringPtr& id,
                        const WStringPtr& before, const WStringPtr& after,
                        const ElementListPtr<IDUSeedElement>& childElems);

    WStringPtr GetId() const override;
    WStringPtr GetBefore() const override;
    WStringPtr GetAfter() const override;
    ElementListPtr<IDUSeedElement> GetChildElements() const override;

  private:
    WStringPtr m_id;
    WStringPtr m_before;
    WStringPtr m_after;
    ElementListPtr<IDUSeedElement> m_childElements;
};
} // namespace InstallModel
