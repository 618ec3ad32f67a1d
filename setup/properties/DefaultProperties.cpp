/*
 * Gathers declared default values into one new bank in two passes: first those of the deployment
 * units, then those of the product itself. The unit pass works on the given set, or on one
 * collected from the product's feature tree, and asks for each declaration's merged attributes.
 * Absent inputs shrink the result instead of failing, so the caller gets a bank even when nothing
 * could be loaded.
 */
#include "properties/DefaultProperties.h"

#include "model/IDUIndex.h"
#include "model/IDeploymentUnit.h"
#include "model/IProduct.h"
#include "model/InstallModelHelper.h"
#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/IPropertyAttributes.h"
#include "properties/PropertyDeclarationUtil.h"
#include "properties/PropertyUtil.h"
#include "setuplib/ObjectModel.h"

#include <string>

namespace
{
// The suffix is checked before it is converted, so an id with an unrecognised suffix is treated as
// nu.
ObjectModel::ObjectModel ObjectModelOf(const RevisionedID& id)
{
    const std::wstring suffix = id.ObjectModel();
    return ObjectModel::isValidObjectModelString(suffix) ? ObjectModel::FromString(suffix) : ObjectModel::nu;
}

void AddDUDefaults(const RevisionedID& duId, BasicPropertyBank& bank,
                   const boost::shared_ptr<InstallModel::IProduct>& product,
                   const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
                   const boost::shared_ptr<IPropertyResolver>& resolver)
{
    // A failed lookup ends only this unit's turn; the caller's loop goes on with the next id.
    const boost::shared_ptr<InstallModel::IDeploymentUnit> du = duIndex->getDU(duId);
    if (!du)
    {
        InstallLog::Error(L"GetDefaultProperties -- could not load du model for du with id: " + duId.w_str());
        return;
    }
    const boost::shared_ptr<InstallModel::IAFData> content = du->getAFData();
    if (!content || !content->propertyDeclarations)
        return;
    // The qualified id built below carries only the RefID, so the object model has to travel to
    // the attribute lookup separately.
    const ObjectModel::ObjectModel objectModel = ObjectModelOf(duId);
    const std::wstring refId = du->getId().GetRefID().w_str();
    for (const boost::shared_ptr<InstallModel::IPropertyDeclaration>& declaration :
         *content->propertyDeclarations)
    {
        // With a RefID text of "abc" and a declaration "dir" the key is "abc$dir".
        const std::wstring qualified = refId + L"$" + *declaration->GetId();
        // Through the attributes, so that a product's reference may replace the DU's default.
        const boost::shared_ptr<IPropertyAttributes> attributes =
            PropertyUtil::GetPropertyAttributes(qualified, product, duIndex, resolver, objectModel);
        // A declaration without a default adds no entry, which keeps "no default" distinct from a
        // default that is an empty string.
        if (attributes && attributes->getDefaultValue())
            bank.setValue(qualified, *attributes->getDefaultValue());
    }
}
} // namespace

boost::shared_ptr<BasicPropertyBank> GetDefaultProperties(
    const boost::shared_ptr<std::set<RevisionedID>>& dus,
    const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
    const boost::shared_ptr<IPropertyResolver>& resolver)
{
    boost::shared_ptr<BasicPropertyBank> bank(new BasicPropertyBank);

    // Only this local pointer is redirected when the argument is null; a set passed by the caller
    // is read and not changed.
    boost::shared_ptr<std::set<RevisionedID>> duIds = dus;
    if (!duIds)
    {
        duIds.reset(new std::set<RevisionedID>);
        // If the product, the index or the root feature is absent, the new set stays empty and the
        // warning branch below is taken.
        if (product && duIndex && product->getRootFeature())
            CollectProductInstanceDUs(duIndex, product->getRootFeature(), duIds);
    }

    // The index is tested as well because a caller may pass a filled set without one, and
    // AddDUDefaults dereferences it unchecked.
    if (duIds->empty() || !duIndex)
    {
        InstallLog::Warn(std::string("No default properties loaded for dus..."));
    }
    else
    {
        for (const RevisionedID& duId : *duIds)
            AddDUDefaults(duId, *bank, product, duIndex, resolver);
    }

    // Product defaults come from the product's own declarations directly.
    const boost::shared_ptr<InstallModel::IProduct::PropertyDeclarationList> declarations =
        product ? product->getPropertyDeclarationList()
                : boost::shared_ptr<InstallModel::IProduct::PropertyDeclarationList>();
    // Reached after the warning branch too, so product defaults do not depend on any unit having
    // been loaded.
    if (declarations)
    {
        for (const boost::shared_ptr<InstallModel::IPropertyDeclaration>& declaration : *declarations)
        {
            // A null default is skipped; a product declaration "X" with default "1" is stored as
            // "_$X" = "1".
            if (const InstallModel::WStringPtr defaultValue = declaration->GetDefaultValue())
                bank->setValue(std::wstring(PropertyUtil::ProductScopeInId) + L"$" + *declaration->GetId(),
                               *defaultValue);
        }
    }
    return bank;
}

boost::shared_ptr<BasicPropertyBank> GetDefaultProperties(
    const boost::shared_ptr<std::set<RevisionedID>>& dus,
    const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
    const boost::shared_ptr<IPropertyResolver>& resolver,
    const boost::shared_ptr<IInstallModelManager>& /*modelManager*/)
{
    return GetDefaultProperties(dus, product, duIndex, resolver);
}
