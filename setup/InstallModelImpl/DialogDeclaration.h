// The older-style dialog declaration element, with its value records.
#pragma once

#include "InstallModelImpl/DUSeedElement.h"
#include "InstallModelImpl/IDialogDeclaration.h"
#include "InstallModelImpl/LayoutData.h"
#include "InstallModelImpl/ValidatorData.h"
#include "InstallModelImpl/WritePropertyData.h"

namespace InstallModel
{
class DialogDeclaration final : public IDialogDeclaration, public DUSeedElement
{
  public:
    /// Copies all four containers into containers of its own (the values are shared).
    /// Fails "sourceDU.get() != NULL", "identifier.get() != NULL", "layoutData.get() != NULL",
    /// then "readProperties.get() != NULL", "writeProperties.get() != NULL" and
    /// "validators.get() != NULL", all before anything is copied.
    DialogDeclaration(const boost::shared_ptr<RevisionedID>& sourceDU, const WStringPtr& identifier,
                      bool allProperties, const ReadPropertyMapPtr& readProperties,
                      const WritePropertyMapPtr& writeProperties,
                      const ElementListPtr<IValidatorData>& validators, const LayoutDataMapPtr& layoutData);

    bool GetAllProperties() const override;
    ReadPropertyMapPtr GetReadProperties() const override;
    WritePropertyMapPtr GetWriteProperties() const override;
    WStringPtr GetIdentifier() const override;
    ElementListPtr<IValidatorData> GetValidatorDataList() const override;
    LayoutDataMapPtr GetLayoutData() const override;

  private:
    WStringPtr m_identifier;
    bool m_allProperties;
    ReadPropertyMapPtr m_readProperties;
    WritePropertyMapPtr m_writeProperties;
    ElementListPtr<IValidatorData> m_validators;
    LayoutDataMapPtr m_layoutData;
};
} // namespace InstallModel
