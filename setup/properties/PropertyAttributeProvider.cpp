#include "properties/PropertyAttributeProvider.h"

#include "properties/PropertyUtil.h"

PropertyAttributeProvider::PropertyAttributeProvider(const boost::shared_ptr<InstallModel::IProduct>& product,
                                                     const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
                                                     const boost::shared_ptr<IPropertyResolver>& resolver)
    : m_product(product), m_duIndex(duIndex), m_resolver(resolver)
{
}

boost::shared_ptr<IPropertyAttributes> PropertyAttributeProvider::getAttributes(const std::wstring& id)
{
    return PropertyUtil::GetPropertyAttributes(id, m_product, m_duIndex, m_resolver, ObjectModel::nu);
}

boost::shared_ptr<PropertyAttributeProvider> CreatePropertyAttributeProvider(
    const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
    const boost::shared_ptr<IPropertyResolver>& resolver)
{
    return boost::shared_ptr<PropertyAttributeProvider>(
        new PropertyAttributeProvider(product, duIndex, resolver));
}
