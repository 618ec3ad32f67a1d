// The declared attributes of properties, read from the product and DU models.
#pragma once

#include "properties/IPropertyAttributeProvider.h"

namespace InstallModel
{
class IDUIndex;
class IProduct;
} // namespace InstallModel
class IPropertyResolver;

/// Answers PropertyUtil::GetPropertyAttributes over the models it holds, with the
/// neutral object model. Nothing is cached: each question walks the declarations.
class PropertyAttributeProvider final : public IPropertyAttributeProvider
{
  public:
    PropertyAttributeProvider(const boost::shared_ptr<InstallModel::IProduct>& product,
                              const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
                              const boost::shared_ptr<IPropertyResolver>& resolver);

    /// Null for special ids, undeclared names and names whose declaration cannot be
    /// found (each logged).
    boost::shared_ptr<IPropertyAttributes> getAttributes(const std::wstring& id) override;

  private:
    boost::shared_ptr<InstallModel::IProduct> m_product;
    boost::shared_ptr<InstallModel::IDUIndex> m_duIndex;
    boost::shared_ptr<IPropertyResolver> m_resolver;
};

boost::shared_ptr<PropertyAttributeProvider> CreatePropertyAttributeProvider(
    const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
    const boost::shared_ptr<IPropertyResolver>& resolver);
