// An install entry: one product or patch recorded in an install state.
#pragma once

#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>

namespace InstallModel
{
class IProduct;
}

/// The kind of an install entry. Stored as a plain 32-bit value; a value other than
/// Patch reads as a product wherever the kind is named.
enum class InstallEntryType : std::int32_t
{
    Product = 0,
    Patch = 1
};

/// "Patch" for Patch, "Product" for every other value.
std::wstring InstallEntryTypeToString(InstallEntryType type);

/// A value: copied, assigned and kept in vectors and sets. Two entries are the same
/// entry when their identity texts are equal (case-sensitive), and entries order by
/// that text; the short name takes no part in either.
///
/// Identity text: id, "@", OEM text, "@", product id text, "@", type text
/// ("myproduct-4.0-core-nu@@myproduct-4.0-core-nu@Product"). It is kept beside the
/// fields, since every set of entries compares it.
class InstallEntry
{
  public:
    /// Every text empty, the empty product id, type Product.
    InstallEntry();
    InstallEntry(const std::wstring& id, const std::wstring& shortName, const std::wstring& oem,
                 const ResolvedID& productId, InstallEntryType type);

    /// The install entry id: the product DU's ResolvedID text for an entry made from a
    /// product model. Every query of an install state that names an entry takes it.
    const std::wstring& GetId() const
    {
        return m_id;
    }
    /// The product's short name (the manifest keeps it as the entry's display name).
    const std::wstring& GetShortName() const
    {
        return m_shortName;
    }
    /// Empty for every entry the engine makes; a non-empty text marks an OEM entry.
    const std::wstring& GetOEM() const
    {
        return m_oem;
    }
    /// The ResolvedID of the entry's product DU.
    const ResolvedID& GetProductId() const
    {
        return m_productId;
    }
    InstallEntryType GetType() const
    {
        return m_type;
    }
    /// The identity text described above.
    const std::wstring& GetIdentity() const
    {
        return m_identity;
    }

    bool operator==(const InstallEntry& other) const
    {
        return m_identity == other.m_identity;
    }
    bool operator!=(const InstallEntry& other) const
    {
        return m_identity != other.m_identity;
    }
    /// The identity texts compared code by code; a prefix comes first.
    bool operator<(const InstallEntry& other) const
    {
        return m_identity < other.m_identity;
    }

  private:
    std::wstring m_id;
    std::wstring m_shortName;
    std::wstring m_oem;
    ResolvedID m_productId;
    InstallEntryType m_type;
    std::wstring m_identity;
};

/// The entry that represents a product model: id the text of the product DU's
/// ResolvedID, the product's short name, no OEM text, and type Patch when the product
/// type is exactly "patch" (case-sensitive), otherwise Product.
InstallEntry MakeInstallEntryForProduct(const boost::shared_ptr<InstallModel::IProduct>& product);
