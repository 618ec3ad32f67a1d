/*
 * Finds what is declared about a property, using indexes of the product's declarations, its
 * declaration references and the DUs' declarations, kept under lower-cased ids. getAttributes
 * wraps the provider in a short-lived IndexedDeclarations and hands it with the resolver to
 * PropertyUtil::GetPropertyAttributes. The wrapper owns no data: the indexes live in the provider,
 * are filled on first need and are reused by later calls. Nothing refreshes them, so declarations
 * added to an indexed product or DU afterwards are not found. Lookups can change the provider's
 * members, so concurrent calls need outside locking.
 */
#include "properties/PropertyAttributeProvider.h"

#include "InstallModelImpl/IPropertyDeclaration.h"
#include "InstallModelImpl/IPropertyDeclarationRef.h"
#include "model/IDUIndex.h"
#include "model/IDeploymentUnit.h"
#include "model/IProduct.h"
#include "model/InstallModelHelper.h"
#include "platform/InstallLog.h"
#include "properties/IPropertyAttributes.h"
#include "properties/IPropertyResolver.h"
#include "properties/PropertyDeclarationUtil.h"
#include "properties/PropertyUtil.h"
#include "properties/detail/PropertyDeclarationSource.h"
#include "setuplib/Assert.h"
#include "setuplib/StringUtils.h"

#include <utility>

/// The provider's indexes as a declaration source; builds each index on first use.
class PropertyAttributeProvider::IndexedDeclarations final : public PropertyUtil::IPropertyDeclarationSource
{
  public:
    // Keeps a plain reference, so the provider must outlive this object; getAttributes meets this
    // by making it a local.
    explicit IndexedDeclarations(PropertyAttributeProvider& provider) : m_provider(provider)
    {
    }

    boost::shared_ptr<InstallModel::IPropertyDeclaration> FindProductDeclaration(
        const std::wstring& resolvedId) override
    {
        // An id such as _$InstallDir gives the name InstallDir, which is looked up as installdir.
        // When the name is empty the product is not indexed.
        const std::wstring name = PropertyUtil::GetNameIfProductScoped(resolvedId);
        if (name.empty())
            return boost::shared_ptr<InstallModel::IPropertyDeclaration>();
        IndexProduct();
        return Find(m_provider.m_productDeclarations, name);
    }

    boost::shared_ptr<InstallModel::IPropertyDeclarationRef> FindProductReference(
        const std::wstring& resolvedId) override
    {
        // The reference index is keyed by whole resolved ids, scope included, so a bare name could
        // not match; it is logged as an error instead of passing for an absent reference.
        if (!PropertyUtil::IsScopedId(resolvedId))
        {
            InstallLog::Error(
                L"PropertyUtil::GetPropertyDeclarationRef: Unresolved id passed as resolved id.  Id: " +
                resolvedId);
            return boost::shared_ptr<InstallModel::IPropertyDeclarationRef>();
        }
        IndexProduct();
        const auto found = m_provider.m_productReferences.find(ToLowerAscii(resolvedId));
        return found == m_provider.m_productReferences.end()
                   ? boost::shared_ptr<InstallModel::IPropertyDeclarationRef>()
                   : found->second;
    }

    boost::shared_ptr<InstallModel::IPropertyDeclaration> FindDUDeclaration(
        const std::wstring& resolvedId) override
    {
        const std::wstring scope = PropertyUtil::GetScope(resolvedId);
        if (scope.empty() || !m_provider.m_duIndex)
            return boost::shared_ptr<InstallModel::IPropertyDeclaration>();
        // The DU is looked up afresh for each request and only its declarations are kept, so the
        // entry below belongs to the DU found, not to the scope text.
        const boost::shared_ptr<InstallModel::IDeploymentUnit> du =
            FindHighestRevisionDU(RefID(scope), m_provider.m_duIndex);
        if (!du)
            return boost::shared_ptr<InstallModel::IPropertyDeclaration>();
        auto indexed = m_provider.m_duDeclarations.find(du);
        if (indexed == m_provider.m_duDeclarations.end())
        {
            DeclarationIndex declarations;
            const boost::shared_ptr<InstallModel::IAFData> content = du->getAFData();
            if (content && content->propertyDeclarations)
                Index(*content->propertyDeclarations, declarations);
            // Stored even when the DU has no content or declarations; the empty index spares
            // reading that DU again at the next lookup.
            indexed = m_provider.m_duDeclarations.emplace(du, std::move(declarations)).first;
        }
        return Find(indexed->second, PropertyUtil::GetNameIfScoped(resolvedId));
    }

  private:
    // Needs every declaration in the list and its id to be non-null, as both are dereferenced. The
    // ids are folded as in Find; the two must stay alike or lookups miss.
    template <typename List> static void Index(const List& declarations, DeclarationIndex& index)
    {
        // emplace keeps the first of one name, as a walk in list order finds it.
        for (const boost::shared_ptr<InstallModel::IPropertyDeclaration>& declaration : declarations)
            index.emplace(ToLowerAscii(*declaration->GetId()), declaration);
    }

    static boost::shared_ptr<InstallModel::IPropertyDeclaration> Find(const DeclarationIndex& index,
                                                                      const std::wstring& name)
    {
        const auto found = index.find(ToLowerAscii(name));
        return found == index.end() ? boost::shared_ptr<InstallModel::IPropertyDeclaration>() : found->second;
    }

    void IndexProduct()
    {
        if (m_provider.m_isProductIndexed)
            return;
        // Set before the work so that the early returns below count as done too: a product without
        // lists is asked for them only once.
        m_provider.m_isProductIndexed = true;
        if (!m_provider.m_product)
            return;
        if (const auto declarations = m_provider.m_product->getPropertyDeclarationList())
            Index(*declarations, m_provider.m_productDeclarations);
        const auto references = m_provider.m_product->getPropertyDeclarationRefList();
        if (!references)
            return;
        for (const boost::shared_ptr<InstallModel::IPropertyDeclarationRef>& reference : *references)
        {
            const std::wstring referenceId = *reference->GetId();
            // An empty id in the seed names nothing; the resolver would refuse it outright.
            const std::wstring resolved =
                referenceId.empty()
                    ? referenceId
                    : m_provider.m_resolver->ResolveId(referenceId, PropertyUtil::ProductScope);
            // ResolveId hands back an id it cannot resolve as it was given, so a missing scope
            // here shows the failure. The reference is logged and skipped while the rest are still
            // indexed; as indexing runs once, the message is not repeated at later lookups.
            if (!PropertyUtil::IsScopedId(resolved))
            {
                InstallLog::Error(L"PropertyUtil::GetPropertyDeclarationRef: Could not resolve DU for "
                                  L"propertyDeclarationRef element.  Id: " +
                                  referenceId);
                continue;
            }
            m_provider.m_productReferences.emplace(ToLowerAscii(resolved), reference);
        }
    }

    PropertyAttributeProvider& m_provider;
};

PropertyAttributeProvider::PropertyAttributeProvider(const boost::shared_ptr<InstallModel::IProduct>& product,
                                                     const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
                                                     const boost::shared_ptr<IPropertyResolver>& resolver)
    : m_product(product), m_duIndex(duIndex), m_resolver(resolver)
{
}

PropertyAttributeProvider::~PropertyAttributeProvider() = default;

boost::shared_ptr<IPropertyAttributes> PropertyAttributeProvider::getAttributes(const std::wstring& id)
{
    // The constructor accepts a null resolver; the assertion catches it here, when attributes are
    // first asked for.
    VELMORA_ASSERT(m_resolver);
    IndexedDeclarations declarations(*this);
    return PropertyUtil::GetPropertyAttributes(id, *m_resolver, declarations);
}

boost::shared_ptr<PropertyAttributeProvider> CreatePropertyAttributeProvider(
    const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
    const boost::shared_ptr<IPropertyResolver>& resolver)
{
    return boost::shared_ptr<PropertyAttributeProvider>(
        new PropertyAttributeProvider(product, duIndex, resolver));
}
