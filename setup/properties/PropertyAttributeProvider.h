// The declared attributes of properties, read from the product and DU models.
#pragma once

#include "properties/IPropertyAttributeProvider.h"

#include <map>
#include <string>

namespace InstallModel
{
class IDeploymentUnit;
class IDUIndex;
class IProduct;
class IPropertyDeclaration;
class IPropertyDeclarationRef;
} // namespace InstallModel
class IPropertyResolver;

/// Answers PropertyUtil::GetPropertyAttributes over the models it holds, with the
/// neutral object model.
///
/// The models are read-only, so the declarations are indexed by name once: the
/// product's declarations and references when the first question comes, each DU's
/// declarations when the first question about that DU comes. A look-up then costs the
/// same however many properties the models declare, so dumping every property of a
/// run stays linear. The index answers as the walks of the models would: of two
/// declarations or references of one name the first in list order; a reference whose
/// id resolves to no scope is logged once, when the index is built. Not synchronised.
class PropertyAttributeProvider final : public IPropertyAttributeProvider
{
  public:
    PropertyAttributeProvider(const boost::shared_ptr<InstallModel::IProduct>& product,
                              const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
                              const boost::shared_ptr<IPropertyResolver>& resolver);
    ~PropertyAttributeProvider();

    /// Null for special ids, undeclared names and names whose declaration cannot be
    /// found (each logged). A null resolver fails an assertion.
    boost::shared_ptr<IPropertyAttributes> getAttributes(const std::wstring& id) override;

  private:
    class IndexedDeclarations;
    friend class IndexedDeclarations;

    /// Declarations by ToLowerAscii of their names.
    typedef std::map<std::wstring, boost::shared_ptr<InstallModel::IPropertyDeclaration>> DeclarationIndex;

    boost::shared_ptr<InstallModel::IProduct> m_product;
    boost::shared_ptr<InstallModel::IDUIndex> m_duIndex;
    boost::shared_ptr<IPropertyResolver> m_resolver;

    bool m_isProductIndexed = false;
    DeclarationIndex m_productDeclarations;
    /// References by ToLowerAscii of their ids resolved from the product scope.
    std::map<std::wstring, boost::shared_ptr<InstallModel::IPropertyDeclarationRef>> m_productReferences;
    /// Per DU model, its declarations; the model is kept, so that a model the DU index
    /// drops later cannot leave its address to another.
    std::map<boost::shared_ptr<InstallModel::IDeploymentUnit>, DeclarationIndex> m_duDeclarations;
};

boost::shared_ptr<PropertyAttributeProvider> CreatePropertyAttributeProvider(
    const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
    const boost::shared_ptr<IPropertyResolver>& resolver);
