// The property setting element.
#pragma once

#include "InstallModelImpl/DUSeedElement.h"
#include "InstallModelImpl/IPropertyElement.h"

namespace InstallModel
{
class PropertyElement final : public IPropertyElement, public DUSeedElement
{
  public:
    /// Fails "sourceDU.get() != NULL", "id.get() != NULL", then "value_.get() != NULL".
    PropertyElement(const boost::shared_ptr<RevisionedID>& sourceDU, const WStringPtr& id,
                    const WStringPtr& value_);

    WStringPtr GetId() const override;
    WStringPtr GetValue() const override;

  private:
    WStringPtr m_id;
    WStringPtr m_value;
};
} // namespace InstallModel
