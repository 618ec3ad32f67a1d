// The product property declaration.
#pragma once

#include "InstallModelImpl/IPropertyDeclarationRef.h"

namespace InstallModel
{
// Keeps a property's id with its optional hidden, mutable, description and default value texts,
// all shared with whoever supplied them.
class PropertyDeclarationRef final : public IPropertyDeclarationRef
{
  public:
    /// Fails "id" when the id is null.
    PropertyDeclarationRef(const WStringPtr& id, const WStringPtr& hidden, const WStringPtr& isMutable,
                           const WStringPtr& description, const WStringPtr& defaultValue);

    WStringPtr GetId() const override;
    WStringPtr GetHidden() const override;
    WStringPtr GetIsMutable() const override;
    WStringPtr GetDescription() const override;
    WStringPtr GetDefaultValue() const override;

  private:
    WStringPtr m_id;
    // Null from here down when the attribute was absent, while a present but empty one gives an
    // empty string; callers can tell the two apart.
    WStringPtr m_hidden;
    WStringPtr m_isMutable;
    WStringPtr m_description;
    WStringPtr m_defaultValue;
};
} // namespace InstallModel
