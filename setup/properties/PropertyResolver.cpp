/*
 * Turns plain property names into scoped ids by finding which scope declares them. GetDeclaredId,
 * ResolveId and IsDeclared all go through FindDeclaringScopes, which keeps one table per asking
 * scope, from lowered name to the set of declaring scopes. GetPotentialDeclaringDUs fills a table
 * at the first question from its scope, by collecting the DUs visible there and reading their
 * declarations. A name with exactly one declaring scope is qualified with it; with none or
 * several, the answer is empty.
 */
#include "properties/PropertyResolver.h"

#include "model/IDUIndex.h"
#include "model/IDeploymentUnit.h"
#include "model/IProduct.h"
#include "model/InstallModelHelper.h"
#include "platform/InstallLog.h"
#include "properties/PropertyUtil.h"
#include "setuplib/Assert.h"
#include "setuplib/DUID.h"
#include "setuplib/ObjectModel.h"
#include "setuplib/StringUtils.h"

#include <set>
#include <vector>

namespace
{
typedef std::set<RevisionedID> DUIdSet;

const wchar_t* const CouldNotFindDU =
    L"PropertyResolver::GetPotentialDeclaringDUs(): could not find du model for ";

// The product scope has two spellings, the empty string and the named constant, and both must be
// treated alike.
bool IsProductScope(const std::wstring& scope)
{
    return scope.empty() || scope == PropertyUtil::ProductScope;
}

/// The object model of a DU identifier; a text the identifier grammar does not know
/// is taken as neutral rather than ending the process over one odd scope.
ObjectModel::ObjectModel ObjectModelOf(const RevisionedID& id)
{
    const std::wstring suffix = id.ObjectModel();
    return ObjectModel::isValidObjectModelString(suffix) ? ObjectModel::FromString(suffix) : ObjectModel::nu;
}

void AddDeclaringScope(const std::wstring& name, const std::wstring& scope,
                       std::map<std::wstring, boost::shared_ptr<std::set<std::wstring>>>& table)
{
    // Names are keyed in lowered ASCII, so look-ups must lower theirs too. A set is created only
    // to receive a scope at once, which is why FindDeclaringScopes may assert that no set is
    // empty.
    boost::shared_ptr<std::set<std::wstring>>& scopes = table[ToLowerAscii(name)];
    if (!scopes)
        scopes.reset(new std::set<std::wstring>);
    scopes->insert(scope);
}
} // namespace

PropertyResolver::PropertyResolver(const boost::shared_ptr<InstallModel::IProduct>& product,
                                   const boost::shared_ptr<InstallModel::IDUIndex>& duMap)
    : m_duIndex(duMap), m_product(product)
{
    // GetPotentialDeclaringDUs later dereferences both models without testing them.
    VELMORA_ASSERT_MSG(product, L"Property Resolver is initialized without product model.");
    VELMORA_ASSERT_MSG(duMap, L"Property Resolver is initialized without du map.");
}

std::wstring PropertyResolver::GetDeclaredId(const std::wstring& id, const std::wstring& scope)
{
    return FindDeclaringScopes(id, scope, true);
}

std::wstring PropertyResolver::ResolveId(const std::wstring& propId, const std::wstring& scope)
{
    VELMORA_ASSERT(!propId.empty());
    const std::wstring declared = GetDeclaredId(propId, scope);
    // An undeclared or ambiguous name gives an empty answer, and the id then goes back as it came.
    // Callers must therefore test the result with IsScopedId to learn whether resolving worked.
    return PropertyUtil::IsScopedId(declared) ? declared : propId;
}

bool PropertyResolver::IsDeclared(const std::wstring& id, const std::wstring& scope)
{
    // Ambiguous names also give an empty answer, so they count as not declared here.
    return !FindDeclaringScopes(id, scope, false).empty();
}

std::wstring PropertyResolver::FindDeclaringScopes(const std::wstring& propId, const std::wstring& scope,
                                                   bool strict)
{
    VELMORA_ASSERT(!propId.empty());
    // Ids that are not plain pass through without a look-up, so IsDeclared answers true for them
    // whether or not a declaration exists.
    if (PropertyUtil::GetIdKind(propId) != PropertyIdKind::Plain)
        return propId;

    DeclarationCache& scopeToPropertyToDeclsMap = m_cache;
    DeclarationCache::const_iterator scopeToPropertyToDeclsMapIt = scopeToPropertyToDeclsMap.find(scope);
    if (scopeToPropertyToDeclsMapIt == scopeToPropertyToDeclsMap.end())
    {
        // Runs once per scope; the stored table is then reused, and model changes made after that
        // are not seen.
        GetPotentialDeclaringDUs(scope);
        scopeToPropertyToDeclsMapIt = scopeToPropertyToDeclsMap.find(scope);
    }
    VELMORA_ASSERT(scopeToPropertyToDeclsMapIt != scopeToPropertyToDeclsMap.end());

    const DeclarationTable& table = *scopeToPropertyToDeclsMapIt->second;
    const DeclarationTable::const_iterator found = table.find(ToLowerAscii(propId));
    if (found == table.end())
    {
        InstallLog::Info(L"P-Resolver: No declarations found for property: " + propId);
        return std::wstring();
    }
    const boost::shared_ptr<std::set<std::wstring>>& refIds = found->second;
    VELMORA_ASSERT_AS(!refIds->empty(), "!refIds->empty ()", L"");
    // The id keeps the caller's spelling of the name; lowering serves only the look-up.
    if (refIds->size() == 1)
        return PropertyUtil::QualifyId(propId, *refIds->begin());

    // Ambiguity is a fault when an id must be resolved, and only information when
    // a caller merely asks whether it is declared.
    const InstallLog::LogLevel level = strict ? InstallLog::ErrorLevel : InstallLog::InfoLevel;
    InstallLog::Write(level, L"Multiple property declarations found for property: " + propId +
                                 L" in the following scopes:");
    for (const std::wstring& declaringScope : *refIds)
    {
        const std::wstring shown = declaringScope == PropertyUtil::ProductScopeInId
                                       ? std::wstring(L"<product-level>")
                                       : declaringScope;
        InstallLog::Write(level, L"\t\t" + shown);
    }
    return std::wstring();
}

void PropertyResolver::GetPotentialDeclaringDUs(const std::wstring& scope)
{
    // The table enters the cache before it is filled, so even the early return for an unknown DU
    // leaves an entry. The assertion in FindDeclaringScopes depends on that, and the unknown DU is
    // logged only once per scope.
    boost::shared_ptr<DeclarationTable> table(new DeclarationTable);
    if (IsProductScope(scope))
    {
        // Both spellings share one table, so the product's declarations are gathered once
        // whichever is asked first.
        m_cache[PropertyUtil::ProductScope] = table;
        m_cache[std::wstring()] = table;
    }
    else
    {
        m_cache[scope] = table;
    }

    boost::shared_ptr<DUIdSet> duIds(new DUIdSet);
    if (IsProductScope(scope))
    {
        // Without a root feature no DUs are collected, and only the product's own declarations
        // fill the table.
        if (const boost::shared_ptr<InstallModel::IFeature> root = m_product->getRootFeature())
            CollectProductInstanceDUs(m_duIndex, root, duIds);
        if (const boost::shared_ptr<InstallModel::IProduct::PropertyDeclarationList> declarations =
                m_product->getPropertyDeclarationList())
        {
            // Product declarations are added only in this branch, so a plain name asked from a DU
            // scope does not find them.
            for (const boost::shared_ptr<InstallModel::IPropertyDeclaration>& declaration : *declarations)
                AddDeclaringScope(*declaration->GetId(), PropertyUtil::ProductScopeInId, *table);
        }
    }
    else
    {
        const RevisionedID scopeId(scope);
        if (!m_duIndex->getDU(scopeId))
        {
            // The table stays empty: every name asked from this scope is undeclared.
            InstallLog::Error(CouldNotFindDU + scope);
            return;
        }
        const ObjectModel::ObjectModel objectModel = ObjectModelOf(scopeId);
        if (objectModel == ObjectModel::nu)
        {
            // A neutral DU runs in either bitness, so it sees the requirements of both.
            for (const ObjectModel::ObjectModel model : ObjectModel::All())
            {
                if (model != ObjectModel::nu)
                    CollectRequiredDUIds(m_duIndex, scopeId.GetRefID(), duIds, model);
            }
        }
        else
        {
            CollectRequiredDUIds(m_duIndex, scopeId.GetRefID(), duIds, objectModel);
        }
        // The DU sees its own declarations besides those of the DUs it requires. Being a set,
        // duIds holds it once even if the requirements already brought it in.
        duIds->insert(scopeId);
    }

    for (const RevisionedID& duId : *duIds)
    {
        const boost::shared_ptr<InstallModel::IDeploymentUnit> du = m_duIndex->getDU(duId);
        if (!du)
        {
            InstallLog::Error(CouldNotFindDU + duId.w_str());
            // A DU missing from the index costs only its own declarations; the others still reach
            // the table.
            continue;
        }
        const boost::shared_ptr<InstallModel::IAFData> content = du->getAFData();
        if (!content || !content->propertyDeclarations)
            continue;
        // Only the RefID is recorded, without revision or bitness. The 32 and 64 variants of one
        // DU that both declare a name thus add the same scope, and the set keeps size 1, so the
        // name is not ambiguous. Two DUs with different RefIDs give size 2, and it is.
        const std::wstring refId = du->getId().GetRefID().w_str();
        for (const boost::shared_ptr<InstallModel::IPropertyDeclaration>& declaration :
             *content->propertyDeclarations)
            AddDeclaringScope(*declaration->GetId(), refId, *table);
    }
}
