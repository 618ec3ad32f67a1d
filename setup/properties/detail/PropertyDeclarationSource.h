// Where the declared attributes of a property id find the declarations behind it: by
// walking the models at each question, or from indexes a provider builds once.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

class IPropertyAttributes;
class IPropertyResolver;

namespace InstallModel
{
class IPropertyDeclaration;
class IPropertyDeclarationRef;
} // namespace InstallModel

namespace PropertyUtil
{
/// The three look-ups of GetPropertyAttributes, each given an id already resolved from
/// the product scope. Implementations answer exactly as FindProductPropertyDeclaration,
/// GetPropertyDeclarationRef and FindDUPropertyDeclaration (neutral object model) do.
class IPropertyDeclarationSource
{
  public:
    virtual boost::shared_ptr<InstallModel::IPropertyDeclaration> FindProductDeclaration(
        const std::wstring& resolvedId) = 0;
    virtual boost::shared_ptr<InstallModel::IPropertyDeclarationRef> FindProductReference(
        const std::wstring& resolvedId) = 0;
    virtual boost::shared_ptr<InstallModel::IPropertyDeclaration> FindDUDeclaration(
        const std::wstring& resolvedId) = 0;

  protected:
    ~IPropertyDeclarationSource() = default;
};

/// GetPropertyAttributes over the declarations the source finds.
boost::shared_ptr<IPropertyAttributes> GetPropertyAttributes(const std::wstring& id,
                                                             IPropertyResolver& resolver,
                                                             IPropertyDeclarationSource& source);
} // namespace PropertyUtil
