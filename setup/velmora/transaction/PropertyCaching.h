// The property values an install transaction keeps in the manifests: which DU
// properties of a finished run are kept for the next runs, and the reboot flag that a
// kept value must not carry over.
#pragma once

#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <set>
#include <string>

class IPropertyAttributeProvider;
class IPropertyBank;
class IPropertyProvider;

namespace InstallModel
{
class IDUIndex;
}

/// One DU property value to keep: the DU, the property's name without scope, the value.
struct CachedDUProperty
{
    RefID duId;
    std::wstring name;
    std::wstring value;

    bool operator<(const CachedDUProperty& other) const;
};

/// The bank itself when it has no "setup.core.prime-4.0-core$InstallNeedsReboot";
/// otherwise, after the Info line "Force setup.core.prime-4.0-core$InstallNeedsReboot
/// to false", a chain that reads that property as "false" and everything else from
/// the bank.
boost::shared_ptr<IPropertyProvider> ForceInstallNeedsRebootToFalse(
    const boost::shared_ptr<IPropertyBank>& bank);

/// The DU properties of the bank worth keeping: for each id of the bank that is
/// qualified by a DU (never a product-scoped, special or plain one) whose core id is
/// among the declaring DUs', that the DU declares (found through duIndex), and that
/// neither that declaration nor attributeProvider (the product's reference to it) marks
/// hidden. Every id passed over is logged at Debug ("Skip adding: ..."); every kept
/// one too ("Adding property: <id>.  Value: <value>"). Null arguments fail the
/// assertions "propBank", "duMap", "declaringDus" and "attributeProvider".
std::set<CachedDUProperty> CollectDUPropertiesToCache(
    const boost::shared_ptr<IPropertyBank>& propBank,
    const boost::shared_ptr<std::set<RevisionedID>>& declaringDus,
    const boost::shared_ptr<InstallModel::IDUIndex>& duMap,
    const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider);
