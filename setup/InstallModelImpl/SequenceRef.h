// The sequence reference element.
#pragma once

#include "InstallModelImpl/DUSeedElement.h"
#include "InstallModelImpl/ISequenceRef.h"

namespace InstallModel
{
class SequenceRef final : public ISequenceRef, public DUSeedElement
{
  public:
    /// Copies the child list (the elements are shared). Fails "sourceDU.get() != NULL",
    /// "refid.get() != NULL", then "childElems.get() != NULL".
    SequenceRef(const boost::shared_ptr<RevisionedID>& sourceDU, const WStringPtr& refid,
                const ElementListPtr<IDUSeedElement>& childElems);

    WStringPtr GetRefId() const override;
    ElementListPtr<IDUSeedElement> GetChildElements() const override;

  private:
    WStringPtr m_refId;
    ElementListPtr<IDUSeedElement> m_childElements;
};
} // namespace InstallModel
