// The merged property view of a run: what the run has set, what an earlier run
// cached, and what the seeds declare as defaults.
#pragma once

#include "properties/IPropertyBank.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

class IPropertyAttributeProvider;

/// Reads, for each id:
///   1. the cached property when the main bank lacks it;
///   2. with both holding it, the cached one when the id is declared immutable
///      (isMutable false), otherwise the main bank's; an immutable property thus keeps
///      the earlier run's value even after the run sets another;
///   3. the default only when neither the main nor the cached bank holds the id.
/// Writes go unchanged to the main bank; the cached bank and the defaults are never
/// written. Hands out properties exactly as the chosen source gave them.
///
/// The sources are fixed at construction: a view sees changes inside them, not a
/// source replaced later. Not synchronised.
class InstallDataAggregatePropertyBank : public IPropertyBank
{
  public:
    boost::shared_ptr<Property> getProperty(const std::wstring& id) override;
    /// Every id of the three sources folded with ToLowerAscii, once each, ascending.
    boost::shared_ptr<std::vector<std::wstring>> getPropertyIds() override;
    /// The value of this bank's getProperty; "" when no source holds the id.
    std::wstring getValue(const std::wstring& id) override;
    void setProperty(const boost::shared_ptr<Property>& property) override;
    void setValue(const std::wstring& id, const std::wstring& value) override;

  private:
    InstallDataAggregatePropertyBank(const boost::shared_ptr<IPropertyProvider>& cachedBank,
                                     const boost::shared_ptr<IPropertyProvider>& defaultProvider,
                                     const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
                                     const boost::shared_ptr<IPropertyBank>& mainBank);

    friend boost::shared_ptr<IPropertyBank> CreateInstallDataAggregatePropertyBank(
        const boost::shared_ptr<IPropertyProvider>& cachedBank,
        const boost::shared_ptr<IPropertyProvider>& defaultProvider,
        const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
        const boost::shared_ptr<IPropertyBank>& mainBank);

    /// True when the id is declared with isMutable false. Without an attribute provider
    /// or a declaration the property counts as mutable.
    bool IsImmutable(const std::wstring& id) const;

    boost::shared_ptr<IPropertyProvider> m_cachedBank;                 ///< may be null
    boost::shared_ptr<IPropertyProvider> m_defaultProvider;            ///< may be null
    boost::shared_ptr<IPropertyAttributeProvider> m_attributeProvider; ///< may be null
    boost::shared_ptr<IPropertyBank> m_mainBank;                       ///< never null
};

/// The cached bank, the default provider and the attribute provider may be null; a
/// null main bank fails the assertion "mainBank".
boost::shared_ptr<IPropertyBank> CreateInstallDataAggregatePropertyBank(
    const boost::shared_ptr<IPropertyProvider>& cachedBank,
    const boost::shared_ptr<IPropertyProvider>& defaultProvider,
    const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
    const boost::shared_ptr<IPropertyBank>& mainBank);
