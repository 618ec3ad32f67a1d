/*
 * Builds install entries and the identity text by which they compare. Both constructors pass their
 * fields through one helper, so every entry's text has the same shape, and the product factory
 * goes through the second constructor.
 */
#include "model/InstallEntry.h"

#include "model/IProduct.h"

namespace
{
std::wstring MakeIdentity(const std::wstring& id, const std::wstring& oem, const ResolvedID& productId,
                          InstallEntryType type)
{
    return id + L"@" + oem + L"@" + productId.Text() + L"@" + InstallEntryTypeToString(type);
}
} // namespace

std::wstring InstallEntryTypeToString(InstallEntryType type)
{
    return type == InstallEntryType::Patch ? L"Patch" : L"Product";
}

// The identity is built from the other members, which works because the class declares it after
// them: members are initialised in declaration order, whatever the order written here.
InstallEntry::InstallEntry()
    : m_type(InstallEntryType::Product), m_identity(MakeIdentity(m_id, m_oem, m_productId, m_type))
{
}

InstallEntry::InstallEntry(const std::wstring& id, const std::wstring& shortName, const std::wstring& oem,
                           const ResolvedID& productId, InstallEntryType type)
    : m_id(id), m_shortName(shortName), m_oem(oem), m_productId(productId), m_type(type),
      m_identity(MakeIdentity(id, oem, productId, type))
{
}

InstallEntry MakeInstallEntryForProduct(const boost::shared_ptr<InstallModel::IProduct>& product)
{
    // The product is read without a test, so it must not be null.
    const RevisionedID productId = product->getId();
    const InstallEntryType type =
        product->getProductType() == L"patch" ? InstallEntryType::Patch : InstallEntryType::Product;
    return InstallEntry(GetResolvedIDString(productId), product->getProductShortName(), std::wstring(),
                        productId.GetResolvedID(), type);
}
