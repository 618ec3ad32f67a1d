// The DU property declaration.
#pragma once

#include "InstallModelImpl/IPropertyDeclaration.h"

namespace InstallModel
{
// Holds the six texts of a property declaration as shared pointers fixed at construction, and
// hands them out through getters that return the pointer, not a copy of the string.
class PropertyDeclaration final : public IPropertyDeclaration
{
  public:
    /// Fails "id" when the id is null.
    PropertyDeclaration(const WStringPtr& id, const WStringPtr& hidden, const WStringPtr& isMutable,
                        const WStringPtr& local, const WStringPtr& description,
                        const WStringPtr& defaultValue);

    WStringPtr GetId() const override;
    WStringPtr GetHidden() const override;
    WStringPtr GetIsMutable() const override;
    WStringPtr GetLocal() const override;
    WStringPtr GetDescription() const override;
    WStringPtr GetDefaultValue() const override;

  private:
    WStringPtr m_id;
    // Unlike the id, this and the texts below may be null, which means the seed left the attribute
    // out; test before dereferencing, or use TextOrEmpty.
    WStringPtr m_hidden;
    WStringPtr m_isMutable;
    WStringPtr m_local;
    WStringPtr m_description;
    WStringPtr m_defaultValue;
};
} // namespace InstallModel
