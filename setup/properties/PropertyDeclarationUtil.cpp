/*
 * Finds the declarations behind property ids and merges them into one attribute record. The
 * central GetPropertyAttributes resolves the id from the product scope, asks an
 * IPropertyDeclarationSource for the matching declarations, and layers them in an AttributeValues
 * before building the record. The overloads that take models supply a source that calls the
 * look-up functions here, which walk the product's or a DU's lists and return the first match. The
 * hidden checks stand apart: one asks an attribute provider, the other reads a single declaration.
 */
#include "properties/PropertyDeclarationUtil.h"

#include "InstallModelImpl/IPropertyDeclaration.h"
#include "InstallModelImpl/IPropertyDeclarationRef.h"
#include "PocoWrapper/String.h"
#include "model/IDUIndex.h"
#include "model/IDeploymentUnit.h"
#include "model/IProduct.h"
#include "model/InstallModelHelper.h"
#include "platform/InstallLog.h"
#include "properties/IPropertyAttributeProvider.h"
#include "properties/IPropertyResolver.h"
#include "properties/PropertyAttributes.h"
#include "properties/PropertyUtil.h"
#include "properties/detail/PropertyDeclarationSource.h"
#include "setuplib/Assert.h"
#include "setuplib/StringUtils.h"

namespace
{
/// Declared attributes as they build up: a declaration, then a reference over it.
struct AttributeValues
{
    // These defaults stand when a declaration gives no text for a flag: visible and changeable.
    bool hidden = false;
    bool isMutable = true;
    InstallModel::WStringPtr description;
    InstallModel::WStringPtr defaultValue;

    // Lays one element's flag texts over the values so far; an absent text leaves its flag as it
    // was. With hiddenStays, a hidden flag already set survives any text: hidden true, then a text
    // that is not a true word, gives false || (true && true), so true. Without it the same text
    // would clear the flag.
    void TakeFlags(const InstallModel::WStringPtr& hiddenText, const InstallModel::WStringPtr& isMutableText,
                   bool hiddenStays)
    {
        if (hiddenText)
            hidden = IsTrueString(*hiddenText) || (hiddenStays && hidden);
        // The test is for a false word, not a true one, so a text that is neither leaves the
        // property mutable, while for the hidden flag such a text counts as not hidden.
        if (isMutableText)
            isMutable = !IsFalseString(*isMutableText);
    }
};

/// The attributes hand out texts a caller may change, while the model's texts are
/// immutable and shared between its elements: each attribute gets a copy of its own.
boost::shared_ptr<std::wstring> CopyOf(const InstallModel::WStringPtr& text)
{
    return text ? boost::shared_ptr<std::wstring>(new std::wstring(*text))
                : boost::shared_ptr<std::wstring>();
}
} // namespace

namespace PropertyUtil
{
bool IsHiddenProperty(const std::wstring& id, const boost::shared_ptr<IPropertyAttributeProvider>& attributes)
{
    // Each missing answer leads to hidden, so a value is shown only when attributes were found and
    // say it is not hidden.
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
    // The pointer test must come first, since the two later tests dereference the text. Trimming
    // makes a text of spaces alone count as undeclared.
    return !hidden || PocoWrapper::trim(*hidden).empty() || !IsTrueString(*hidden);
}

boost::shared_ptr<InstallModel::IPropertyDeclaration> FindProductPropertyDeclaration(
    const std::wstring& id, const boost::shared_ptr<InstallModel::IProduct>& product)
{
    // The name comes back empty for an id that is not product-scoped, so this one test turns away
    // DU-scoped and plain ids before the list is touched.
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
    // The comparison below is between qualified ids, so a plain id could never match; it is
    // reported as the caller's mistake instead of ending as a silent miss.
    if (!IsScopedId(id))
    {
        InstallLog::Error(
            L"PropertyUtil::GetPropertyDeclarationRef: Unresolved id passed as resolved id.  Id: " + id);
        return boost::shared_ptr<InstallModel::IPropertyDeclarationRef>();
    }
    const boost::shared_ptr<InstallModel::IProduct::PropertyDeclarationRefList> references =
        product ? product->getPropertyDeclarationRefList()
                : boost::shared_ptr<InstallModel::IProduct::PropertyDeclarationRefList>();
    if (!references)
        return boost::shared_ptr<InstallModel::IPropertyDeclarationRef>();
    // Asserted only once there is a list to walk: a null resolver passes unnoticed while the
    // product has no references.
    VELMORA_ASSERT(resolver);
    for (const boost::shared_ptr<InstallModel::IPropertyDeclarationRef>& reference : *references)
    {
        const std::wstring referenceId = *reference->GetId();
        // An empty id in the seed names nothing; the resolver would refuse it outright.
        const std::wstring resolved =
            referenceId.empty() ? referenceId : resolver->ResolveId(referenceId, ProductScope);
        // A reference that cannot be tied to a scope is skipped, so one bad entry does not hide
        // later ones. As the walk stops at the first match, bad entries after it are not reported
        // by that call.
        if (!IsScopedId(resolved))
        {
            InstallLog::Error(L"PropertyUtil::GetPropertyDeclarationRef: Could not resolve DU for "
                              L"propertyDeclarationRef element.  "
                              L"Id: " +
                              referenceId);
            continue;
        }
        if (IdsEqual(resolved, id))
            return reference;
    }
    return boost::shared_ptr<InstallModel::IPropertyDeclarationRef>();
}

boost::shared_ptr<InstallModel::IPropertyDeclaration> FindDUPropertyDeclaration(
    const std::wstring& id, const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
    ObjectModel::ObjectModel objectModel)
{
    // Only the scope part picks the DU; the name part is taken later, when there is a declaration
    // list to search.
    const std::wstring scope = GetScope(id);
    if (scope.empty() || !duIndex)
        return boost::shared_ptr<InstallModel::IPropertyDeclaration>();
    const RefID reference(scope);
    // The neutral model asks for the highest revision whatever the bitness. A specific model is
    // turned into its suffix and joined to the RefID, so only a DU of that bitness can answer.
    const boost::shared_ptr<InstallModel::IDeploymentUnit> du =
        objectModel == ObjectModel::nu
            ? FindHighestRevisionDU(reference, duIndex)
            : duIndex->getDUForResolvedID(ResolvedID(reference, ObjectModel::ToSuffix(objectModel)));
    if (!du)
        return boost::shared_ptr<InstallModel::IPropertyDeclaration>();
    // A DU may come without content, or with content that has no declaration list; both count as
    // declaring nothing.
    const boost::shared_ptr<InstallModel::IAFData> content = du->getAFData();
    if (!content || !content->propertyDeclarations)
        return boost::shared_ptr<InstallModel::IPropertyDeclaration>();
    const std::wstring name = GetNameIfScoped(id);
    for (const boost::shared_ptr<InstallModel::IPropertyDeclaration>& declaration :
         *content->propertyDeclarations)
    {
        // The scope has already chosen the DU, so only the bare name is compared with the
        // declaration's id.
        if (IdsEqual(*declaration->GetId(), name))
            return declaration;
    }
    return boost::shared_ptr<InstallModel::IPropertyDeclaration>();
}

boost::shared_ptr<InstallModel::IPropertyDeclaration> FindDUPropertyDeclarationByRefID(
    const std::wstring& id, const boost::shared_ptr<InstallModel::IDUIndex>& duIndex)
{
    return FindDUPropertyDeclaration(id, duIndex, ObjectModel::nu);
}

namespace
{
/// Answers each look-up by walking the models anew.
class WalkingDeclarationSource final : public IPropertyDeclarationSource
{
  public:
    // Stores references to the caller's shared pointers, not copies, so the source must not
    // outlive them. GetPropertyAttributes meets this by keeping it as a local for one call.
    WalkingDeclarationSource(const boost::shared_ptr<InstallModel::IProduct>& product,
                             const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
                             const boost::shared_ptr<IPropertyResolver>& resolver,
                             ObjectModel::ObjectModel objectModel)
        : m_product(product), m_duIndex(duIndex), m_resolver(resolver), m_objectModel(objectModel)
    {
    }

    boost::shared_ptr<InstallModel::IPropertyDeclaration> FindProductDeclaration(
        const std::wstring& resolvedId) override
    {
        return FindProductPropertyDeclaration(resolvedId, m_product);
    }
    boost::shared_ptr<InstallModel::IPropertyDeclarationRef> FindProductReference(
        const std::wstring& resolvedId) override
    {
        return GetPropertyDeclarationRef(resolvedId, m_product, m_resolver);
    }
    boost::shared_ptr<InstallModel::IPropertyDeclaration> FindDUDeclaration(
        const std::wstring& resolvedId) override
    {
        // The object model matters only here; product declarations and references are looked up
        // without it.
        return FindDUPropertyDeclaration(resolvedId, m_duIndex, m_objectModel);
    }

  private:
    const boost::shared_ptr<InstallModel::IProduct>& m_product;
    const boost::shared_ptr<InstallModel::IDUIndex>& m_duIndex;
    const boost::shared_ptr<IPropertyResolver>& m_resolver;
    ObjectModel::ObjectModel m_objectModel;
};
} // namespace

// Holds the merging rules apart from how declarations are found. Two sources give the same
// attributes only if they agree on which of several equal names wins; the walking source takes the
// first in list order.
boost::shared_ptr<IPropertyAttributes> GetPropertyAttributes(const std::wstring& id,
                                                             IPropertyResolver& resolver,
                                                             IPropertyDeclarationSource& source)
{
    // An empty id (a bank's caller may ask for anything) names no property; the
    // resolver would end the process over it.
    const std::wstring resolved = id.empty() ? id : resolver.ResolveId(id, ProductScope);
    // A plain id that the resolver could not place comes back still plain and ends here, so the
    // look-ups below receive qualified ids only.
    if (!IsScopedId(resolved))
    {
        InstallLog::Error(L"PropertyUtil::GetPropertyAttributes: Could not resolve scope for id: " + id);
        return boost::shared_ptr<IPropertyAttributes>();
    }

    AttributeValues values;
    // Product properties take their own declaration alone; references are consulted only in the
    // other branch, for DU properties.
    if (!GetNameIfProductScoped(resolved).empty())
    {
        const boost::shared_ptr<InstallModel::IPropertyDeclaration> declaration =
            source.FindProductDeclaration(resolved);
        if (!declaration)
        {
            InstallLog::Info(
                L"PropertyUtil::GetPropertyAttributes: No declaration found for product property.  Id: " +
                id);
            return boost::shared_ptr<IPropertyAttributes>();
        }
        // The last argument has no effect on these first flags, because hidden is still false at
        // this point.
        values.TakeFlags(declaration->GetHidden(), declaration->GetIsMutable(), false);
        values.description = declaration->GetDescription();
        values.defaultValue = declaration->GetDefaultValue();
    }
    else
    {
        const boost::shared_ptr<InstallModel::IPropertyDeclaration> declaration =
            source.FindDUDeclaration(resolved);
        if (!declaration)
        {
            InstallLog::Info(
                L"PropertyUtil::GetPropertyAttributes: No declaration found for du property.  Id: " + id);
            // The second line appears only when resolving changed the id, so the log shows both
            // the name asked for and the one searched.
            if (resolved != id)
                InstallLog::Info(L"                                     (resolved to: " + resolved + L")");
            return boost::shared_ptr<IPropertyAttributes>();
        }
        values.TakeFlags(declaration->GetHidden(), declaration->GetIsMutable(), false);
        values.description = declaration->GetDescription();
        values.defaultValue = declaration->GetDefaultValue();

        // Reached only when the DU itself declares the property: a product reference without a DU
        // declaration behind it yields no attributes.
        if (const boost::shared_ptr<InstallModel::IPropertyDeclarationRef> reference =
                source.FindProductReference(resolved))
        {
            // A secret stays secret: the product may hide a DU property, never reveal one.
            values.TakeFlags(reference->GetHidden(), reference->GetIsMutable(), true);
            // Unlike the flags, the texts are replaced even by null. If the DU declares hidden
            // "true" and default "5", and the reference says hidden "false" with no default, the
            // result is hidden with no default value.
            values.description = reference->GetDescription();
            values.defaultValue = reference->GetDefaultValue();
        }
    }
    // The record carries the resolved id, so a caller that asked with a plain name gets the
    // qualified one back.
    return CreatePropertyAttributes(resolved, values.hidden, values.isMutable, CopyOf(values.description),
                                    CopyOf(values.defaultValue));
}

boost::shared_ptr<IPropertyAttributes> GetPropertyAttributes(
    const std::wstring& id, const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
    const boost::shared_ptr<IPropertyResolver>& resolver, ObjectModel::ObjectModel objectModel)
{
    // Checked before the resolver is dereferenced for the call below.
    VELMORA_ASSERT(resolver);
    WalkingDeclarationSource source(product, duIndex, resolver, objectModel);
    return GetPropertyAttributes(id, *resolver, source);
}

boost::shared_ptr<IPropertyAttributes> GetPropertyAttributes(
    const std::wstring& id, const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
    const boost::shared_ptr<IPropertyResolver>& resolver)
{
    return GetPropertyAttributes(id, product, duIndex, resolver, ObjectModel::nu);
}
} // namespace PropertyUtil
