// The PropertyUtil functions that read property declarations and attributes.
#include "properties/PropertyUtil.h"

#include "InstallModelImpl/IPropertyDeclaration.h"
#include "InstallModelImpl/IPropertyDeclarationRef.h"
#include "PocoWrapper/String.h"
#include "model/IProduct.h"
#include "platform/InstallLog.h"
#include "properties/IPropertyAttributeProvider.h"
#include "properties/IPropertyResolver.h"
#include "setuplib/Assert.h"
#include "setuplib/StringUtils.h"

namespace PropertyUtil
{
bool IsHiddenProperty(const std::wstring& id, const boost::shared_ptr<IPropertyAttributeProvider>& attributes)
{
    if (!attributes)
        return true;
    const boost::shared_ptr<IPropertyAttributes> found = attributes->getAttributes(id);
    return !found || found->isHidden();
}

bool IsHiddenProperty(const boost::shared_ptr<IPropertyAttributeProvider>& attributes, const std::wstring& id)
{
    return IsHiddenProperty(id, attributes);
}

bool IsNotTrue(const boost::shared_ptr<InstallModel::IPropertyDeclaration>& declaration)
{
    if (!declaration)
        return false;
    const InstallModel::WStringPtr hidden = declaration->GetHidden();
    return !hidden || PocoWrapper::trim(*hidden).empty() || !IsTrueString(*hidden);
}

boost::shared_ptr<InstallModel::IPropertyDeclaration> FindProductPropertyDeclaration(
    const std::wstring& id, const boost::shared_ptr<InstallModel::IProduct>& product)
{
    const std::wstring name = GetNameIfProductScoped(id);
    if (name.empty() || !product)
        return boost::shared_ptr<InstallModel::IPropertyDeclaration>();
    const boost::shared_ptr<InstallModel::IProduct::PropertyDeclarationList> declarations =
        product->getPropertyDeclarationList();
    if (declarations)
    {
        for (const boost::shared_ptr<InstallModel::IPropertyDeclaration>& declaration : *declarations)
        {
            if (IdsEqual(*declaration->GetId(), name))
                return declaration;
        }
    }
    return boost::shared_ptr<InstallModel::IPropertyDeclaration>();
}

boost::shared_ptr<InstallModel::IPropertyDeclarationRef> GetPropertyDeclarationRef(
    const std::wstring& id, const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<IPropertyResolver>& resolver)
{
    if (!IsScopedId(id))
    {
        InstallLog::Error(L"PropertyUtil::GetPropertyDeclarationRef: Unresolved id passed as resolved id.  Id: " + id);
        return boost::shared_ptr<InstallModel::IPropertyDeclarationRef>();
    }
    const boost::shared_ptr<InstallModel::IProduct::PropertyDeclarationRefList> references =
        product ? product->getPropertyDeclarationRefList()
                : boost::shared_ptr<InstallModel::IProduct::PropertyDeclarationRefList>();
    if (!references)
        return boost::shared_ptr<InstallModel::IPropertyDeclarationRef>();
    VELMORA_ASSERT(resolver);
    for (const boost::shared_ptr<InstallModel::IPropertyDeclarationRef>& reference : *references)
    {
        const std::wstring referenceId = *reference->GetId();
        // An empty id in the seed names nothing; the resolver would refuse it outright.
        const std::wstring resolved =
            referenceId.empty() ? referenceId : resolver->ResolveId(referenceId, ProductScope);
        if (!IsScopedId(resolved))
        {
            InstallLog::Error(
                L"PropertyUtil::GetPropertyDeclarationRef: Could not resolve DU for propertyDeclarationRef element.  "
                L"Id: " +
                referenceId);
            continue;
        }
        if (IdsEqual(resolved, id))
            return reference;
    }
    return boost::shared_ptr<InstallModel::IPropertyDeclarationRef>();
}
} // namespace PropertyUtil
