// Stand-ins for the resolver and attribute provider, for tests of their callers.
#pragma once

#include "InstallModelImpl/IPropertyDeclaration.h"
#include "InstallModelImpl/IPropertyDeclarationRef.h"
#include "model/Product.h"
#include "properties/BasicPropertyBank.h"
#include "properties/IPropertyAttributeProvider.h"
#include "properties/IPropertyResolver.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace propertyfixtures
{
/// A bank holding the values, set in the order given.
inline boost::shared_ptr<BasicPropertyBank> MakeBank(
    const std::vector<std::pair<std::wstring, std::wstring>>& values)
{
    const auto bank = boost::make_shared<BasicPropertyBank>();
    for (const auto& value : values)
        bank->setValue(value.first, value.second);
    return bank;
}

/// A seed text: null for a null pointer (an absent attribute).
InstallModel::WStringPtr Text(const wchar_t* text);

/// A propertyDeclaration; null arguments are absent attributes.
boost::shared_ptr<InstallModel::IPropertyDeclaration> MakeDeclaration(const wchar_t* id,
                                                                      const wchar_t* hidden = nullptr,
                                                                      const wchar_t* isMutable = nullptr,
                                                                      const wchar_t* description = nullptr,
                                                                      const wchar_t* defaultValue = nullptr);
/// A product's propertyDeclarationRef; null arguments are absent attributes.
boost::shared_ptr<InstallModel::IPropertyDeclarationRef> MakeDeclarationRef(
    const wchar_t* id, const wchar_t* hidden = nullptr, const wchar_t* isMutable = nullptr,
    const wchar_t* description = nullptr, const wchar_t* defaultValue = nullptr);

/// A product "suite" with the given property declarations and references and no
/// feature tree.
boost::shared_ptr<InstallModel::Product> MakeProduct(
    const std::vector<boost::shared_ptr<InstallModel::IPropertyDeclaration>>& declarations,
    const std::vector<boost::shared_ptr<InstallModel::IPropertyDeclarationRef>>& references = {});

/// Answers from a fixed table of (scope, name) -> declared id, with the scoped and
/// special ids unchanged as the real resolver does. Names compare exactly.
class FakePropertyResolver final : public IPropertyResolver
{
  public:
    /// Declares name at scope as declaredId.
    FakePropertyResolver& Declare(const std::wstring& scope, const std::wstring& name,
                                  const std::wstring& declaredId);

    std::wstring GetDeclaredId(const std::wstring& id, const std::wstring& scope) override;
    std::wstring ResolveId(const std::wstring& id, const std::wstring& scope) override;
    bool IsDeclared(const std::wstring& id, const std::wstring& scope) override;

  private:
    std::map<std::pair<std::wstring, std::wstring>, std::wstring> m_declared;
};

/// Attributes for the ids it was told about (ids compare exactly); null for others.
class FakeAttributeProvider final : public IPropertyAttributeProvider
{
  public:
    FakeAttributeProvider& Declare(const std::wstring& id, bool hidden);

    boost::shared_ptr<IPropertyAttributes> getAttributes(const std::wstring& id) override;

  private:
    std::map<std::wstring, bool> m_hidden;
};
} // namespace propertyfixtures
