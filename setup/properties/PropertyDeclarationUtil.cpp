// The PropertyUtil functions that read property declarations and attributes.
#include "properties/PropertyUtil.h"

#include "InstallModelImpl/IPropertyDeclaration.h"
#include "PocoWrapper/String.h"
#include "properties/IPropertyAttributeProvider.h"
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
} // namespace PropertyUtil
