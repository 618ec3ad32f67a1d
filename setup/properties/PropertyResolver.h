// Placing property names at the product or DU that declares them.
#pragma once

#include "properties/IPropertyResolver.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <set>
#include <string>

namespace InstallModel
{
class IDUIndex;
class IProduct;
} // namespace InstallModel

/// Resolves plain names through the declarations that a scope sees: from the product,
/// the product's own declarations ("_") and those of every DU of its feature tree
/// (patch instances left out) with the DUs they require; from a DU, that DU's and
/// those of the DUs it requires, directly or through others, in both bitnesses for a
/// neutral DU. Names compare with ASCII case folded; a qualified id keeps the
/// caller's spelling of the name.
///
/// Each scope's declaration table is built on its first question and kept for the
/// life of the resolver: the product model and DU index it was made with stay its
/// view of the world. "$$product" and "" share one table. Not synchronised; used by
/// one thread at a time.
class PropertyResolver final : public IPropertyResolver
{
  public:
    /// Null models fail the assertions "product" and "duMap" (the process ends).
    PropertyResolver(const boost::shared_ptr<InstallModel::IProduct>& product,
                     const boost::shared_ptr<InstallModel::IDUIndex>& duMap);

    /// FindDeclaringScopes in strict mode: several declarations are an error.
    std::wstring GetDeclaredId(const std::wstring& id, const std::wstring& scope) override;
    std::wstring ResolveId(const std::wstring& propId, const std::wstring& scope) override;
    /// FindDeclaringScopes in lenient mode: several declarations are information.
    bool IsDeclared(const std::wstring& id, const std::wstring& scope) override;

    /// A plain name's qualified id when the scope sees exactly one declaration of it,
    /// "" when none or several (logged at Error level when strict, else Info); any
    /// other id unchanged. An empty id fails "!propId.empty()".
    std::wstring FindDeclaringScopes(const std::wstring& propId, const std::wstring& scope, bool strict);

  private:
    /// Declaring scopes ("_" or a DU's RefID text) by ToLowerAscii of the name.
    typedef std::map<std::wstring, boost::shared_ptr<std::set<std::wstring>>> DeclarationTable;
    typedef std::map<std::wstring, boost::shared_ptr<DeclarationTable>> DeclarationCache;

    /// Builds the scope's table and stores it in the cache.
    void GetPotentialDeclaringDUs(const std::wstring& scope);

    boost::shared_ptr<InstallModel::IDUIndex> m_duIndex;
    boost::shared_ptr<InstallModel::IProduct> m_product;
    DeclarationCache m_cache;
};
