// The product sequence element.
#pragma once

#include "InstallModelImpl/IProductSequence.h"

namespace InstallModel
{
class ProductSequence final : public IProductSequence
{
  public:
    /// Copies the child list (the elements are shared). Fails "childElems.get() != NULL"
    /// before copying; a null condition means none.
    ProductSequence(const ElementListPtr<ISeedElement>& childElems,
                    const boost::shared_ptr<ICondition>& condition);

    boost::shared_ptr<ICondition> GetCondition() const override;
    ElementListPtr<ISeedElement> GetChildElements() const override;

  private:
    ElementListPtr<ISeedElement> m_childElements;
    boost::shared_ptr<ICondition> m_condition;
};
} // namespace InstallModel
