/*
 * Builds install model objects in memory and supplies two fakes that answer property lookups from
 * maps. A test fills the maps through Declare, which returns the fake itself so that calls can be
 * chained, and then hands the fake to the code under test. In the resolver, ResolveId and
 * IsDeclared both rest on GetDeclaredId, so the three agree on what is declared.
 */
#include "support/properties/PropertyFixtures.h"

#include "InstallModelImpl/PropertyDeclaration.h"
#include "InstallModelImpl/PropertyDeclarationRef.h"
#include "properties/PropertyAttributes.h"
#include "properties/PropertyUtil.h"

namespace propertyfixtures
{
InstallModel::WStringPtr Text(const wchar_t* text)
{
    // Null stays a null pointer, so a test can tell an absent attribute from an empty one.
    return text ? InstallModel::WStringPtr(new std::wstring(text)) : InstallModel::WStringPtr();
}

boost::shared_ptr<InstallModel::IPropertyDeclaration> MakeDeclaration(const wchar_t* id,
                                                                      const wchar_t* hidden,
                                                                      const wchar_t* isMutable,
                                                                      const wchar_t* description,
                                                                      const wchar_t* defaultValue)
{
    // The fourth argument is fixed to null, since the parameters here offer no value for it.
    return boost::shared_ptr<InstallModel::IPropertyDeclaration>(new InstallModel::PropertyDeclaration(
        Text(id), Text(hidden), Text(isMutable), Text(nullptr), Text(description), Text(defaultValue)));
}

boost::shared_ptr<InstallModel::IPropertyDeclarationRef> MakeDeclarationRef(const wchar_t* id,
                                                                            const wchar_t* hidden,
                                                                            const wchar_t* isMutable,
                                                                            const wchar_t* description,
                                                                            const wchar_t* defaultValue)
{
    return boost::shared_ptr<InstallModel::IPropertyDeclarationRef>(new InstallModel::PropertyDeclarationRef(
        Text(id), Text(hidden), Text(isMutable), Text(description), Text(defaultValue)));
}

boost::shared_ptr<InstallModel::Product> MakeProduct(
    const std::vector<boost::shared_ptr<InstallModel::IPropertyDeclaration>>& declarations,
    const std::vector<boost::shared_ptr<InstallModel::IPropertyDeclarationRef>>& references)
{
    boost::shared_ptr<InstallModel::Product> product(new InstallModel::Product);
    // Each product gets this same id; a test that needs to tell products apart has to set another
    // one.
    product->setId(RevisionedID(L"suite-4.0-core-nu,1.0"));
    // Set even when no declarations are given, so the product then holds an empty list and not a
    // null pointer. The elements are shared with the caller's vector.
    product->setPropertyDeclarationList(boost::shared_ptr<InstallModel::IProduct::PropertyDeclarationList>(
        new InstallModel::IProduct::PropertyDeclarationList(declarations)));
    product->setPropertyDeclarationRefList(
        boost::shared_ptr<InstallModel::IProduct::PropertyDeclarationRefList>(
            new InstallModel::IProduct::PropertyDeclarationRefList(references)));
    return product;
}

FakePropertyResolver& FakePropertyResolver::Declare(const std::wstring& scope, const std::wstring& name,
                                                    const std::wstring& declaredId)
{
    // Declaring the same scope and name again replaces the earlier id.
    m_declared[std::make_pair(scope, name)] = declaredId;
    return *this;
}

std::wstring FakePropertyResolver::GetDeclaredId(const std::wstring& id, const std::wstring& scope)
{
    // A scoped id is its own answer, whatever the scope and without any Declare call.
    if (PropertyUtil::IsScopedId(id))
        return id;
    // The scope and name must both match exactly; no other scope is tried. An empty string stands
    // for not declared.
    const auto found = m_declared.find(std::make_pair(scope, id));
    return found == m_declared.end() ? std::wstring() : found->second;
}

std::wstring FakePropertyResolver::ResolveId(const std::wstring& id, const std::wstring& scope)
{
    const std::wstring declared = GetDeclaredId(id, scope);
    // An id that is undeclared, or declared with an unscoped id, comes back as it was given.
    return PropertyUtil::IsScopedId(declared) ? declared : id;
}

bool FakePropertyResolver::IsDeclared(const std::wstring& id, const std::wstring& scope)
{
    // A name declared with an empty id therefore counts as undeclared.
    return !GetDeclaredId(id, scope).empty();
}

FakeAttributeProvider& FakeAttributeProvider::Declare(const std::wstring& id, bool hidden)
{
    m_hidden[id] = hidden;
    return *this;
}

boost::shared_ptr<IPropertyAttributes> FakeAttributeProvider::getAttributes(const std::wstring& id)
{
    const auto found = m_hidden.find(id);
    // An unknown id gives a null pointer, which differs from attributes that say not hidden.
    if (found == m_hidden.end())
        return boost::shared_ptr<IPropertyAttributes>();
    // Just the id and the hidden flag vary between results; the other arguments are fixed.
    return CreatePropertyAttributes(id, found->second, true, boost::shared_ptr<std::wstring>(),
                                    boost::shared_ptr<std::wstring>());
}
} // namespace propertyfixtures
