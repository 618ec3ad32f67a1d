// The branch element.
#pragma once

#include "InstallModelImpl/IBranch.h"

namespace InstallModel
{
class Branch final : public virtual IBranch
{
  public:
    /// Copies the list (the sequences are shared). Fails "childElems.get() != NULL"
    /// before copying.
    explicit Branch(const ElementListPtr<IProductSequence>& childElems);

    ElementListPtr<IProductSequence> GetChildElements() const override;

  private:
    ElementListPtr<IProductSequence> m_childElements;
};
} // namespace InstallModel
