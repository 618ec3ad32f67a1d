// The property functions that read declarations and attributes from the models: whether
// a property is hidden, the declaration behind an id and the attributes it declares.
// Unlike the id grammar of PropertyUtil.h, these read the models and log what they
// cannot find.
#pragma once

#include "setuplib/ObjectModel.h"

#include <boost/shared_ptr.hpp>
#include <string>

class IPropertyAttributeProvider;
class IPropertyAttributes;
class IPropertyResolver;

namespace InstallModel
{
class IDUIndex;
class IProduct;
class IPropertyDeclaration;
class IPropertyDeclarationRef;
} // namespace InstallModel

namespace PropertyUtil
{
/// True when the property's value must not be shown: the attribute provider is null,
/// it has no attributes for the id (undeclared properties count as hidden), or they
/// say hidden. Both argument orders are offered; they answer alike.
bool IsHiddenProperty(const std::wstring& id,
                      const boost::shared_ptr<IPropertyAttributeProvider>& attributes);
bool IsHiddenProperty(const boost::shared_ptr<IPropertyAttributeProvider>& attributes,
                      const std::wstring& id);

/// True when the DU declaration is not declared hidden: its "hidden" text is absent,
/// blank, or not a true word. False for a null declaration, so nothing unknown is
/// treated as safe to store.
bool IsNotTrue(const boost::shared_ptr<InstallModel::IPropertyDeclaration>& declaration);

/// The product's own declaration of a product-scoped id ("_$" name), the first in
/// list order whose id equals the name with ASCII case folded; null for other ids, a
/// null product or no match.
boost::shared_ptr<InstallModel::IPropertyDeclaration> FindProductPropertyDeclaration(
    const std::wstring& id, const boost::shared_ptr<InstallModel::IProduct>& product);

/// The product's propertyDeclarationRef that re-declares the DU property of a
/// qualified id: each reference's id is resolved from the product scope and compared
/// with ASCII case folded. Null (after an Error line) for a plain id, and for no match;
/// a reference that resolves to no scope is logged and passed over.
boost::shared_ptr<InstallModel::IPropertyDeclarationRef> GetPropertyDeclarationRef(
    const std::wstring& id, const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<IPropertyResolver>& resolver);

/// The DU declaration behind a DU-scoped id: the scope read as a RefID, the DU of the
/// highest revision over the object models (neutral) or of the given bitness (32,
/// 64), and its first declaration whose id equals the name with ASCII case folded.
/// Null for other ids, an unknown DU or no match.
boost::shared_ptr<InstallModel::IPropertyDeclaration> FindDUPropertyDeclaration(
    const std::wstring& id, const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
    ObjectModel::ObjectModel objectModel);
/// FindDUPropertyDeclaration with the neutral object model.
boost::shared_ptr<InstallModel::IPropertyDeclaration> FindDUPropertyDeclarationByRefID(
    const std::wstring& id, const boost::shared_ptr<InstallModel::IDUIndex>& duIndex);

/// The declared attributes of a property id, resolved from the product scope: hidden
/// false, mutable true and no texts unless declared. A DU property takes its DU
/// declaration's attributes; a product reference to it then sets mutability,
/// description and default value (an absent one leaving none), and hides the
/// property when it or the declaration says hidden. Null (logged) for ids that
/// resolve to no scope, special ids and properties without declaration.
boost::shared_ptr<IPropertyAttributes> GetPropertyAttributes(
    const std::wstring& id, const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
    const boost::shared_ptr<IPropertyResolver>& resolver, ObjectModel::ObjectModel objectModel);
/// GetPropertyAttributes with the neutral object model.
boost::shared_ptr<IPropertyAttributes> GetPropertyAttributes(
    const std::wstring& id, const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
    const boost::shared_ptr<IPropertyResolver>& resolver);
} // namespace PropertyUtil
