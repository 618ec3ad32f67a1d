/*
 * Stands in for the property resolver and the attribute provider in tests, answering from tables
 * that the test fills through chained Declare calls. ResolveId and IsDeclared both build on
 * GetDeclaredId, so the three answers agree for a given id and scope.
 */
#include "PropertyFixtures.h"

#include "properties/PropertyAttributes.h"
#include "properties/PropertyUtil.h"

namespace propertyfixtures
{
FakePropertyResolver& FakePropertyResolver::Declare(const std::wstring& scope, const std::wstring& name,
                                                    const std::wstring& declaredId)
{
    m_declared[std::make_pair(scope, name)] = declaredId;
    return *this;
}

std::wstring FakePropertyResolver::GetDeclaredId(const std::wstring& id, const std::wstring& scope)
{
    // An already scoped id needs no Declare, so $debug comes back as $debug from whatever scope.
    if (PropertyUtil::IsScopedId(id))
        return id;
    const auto found = m_declared.find(std::make_pair(scope, id));
    return found == m_declared.end() ? std::wstring() : found->second;
}

std::wstring FakePropertyResolver::ResolveId(const std::wstring& id, const std::wstring& scope)
{
    const std::wstring declared = GetDeclaredId(id, scope);
    // A name with no entry yields an empty text here, which is not scoped, so the caller gets its
    // own id back.
    return PropertyUtil::IsScopedId(declared) ? declared : id;
}

bool FakePropertyResolver::IsDeclared(const std::wstring& id, const std::wstring& scope)
{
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
    // An id that was not declared has null attributes, not default ones.
    if (found == m_hidden.end())
        return boost::shared_ptr<IPropertyAttributes>();
    return CreatePropertyAttributes(id, found->second, true, boost::shared_ptr<std::wstring>(),
                                    boost::shared_ptr<std::wstring>());
}
} // namespace propertyfixtures
