// Carrying an install entry's instances over to another revision of its product: which
// product model counts for an entry in a state, whether a DU lies outside a product's
// patch instances, and the instance list adjusted from an old product model to a new one.
#pragma once

#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

class IInstallModelManager;
class IInstallState;

namespace InstallModel
{
class IProduct;
}

// A patch can carry a new revision of another product's DU, and with it a new product
// model; the install-state decorators re-derive the instances of every other entry
// through these functions. Nothing is cached: each call reads the state again and asks
// the model manager (which keeps parsed models by folder) for every folder it meets.
namespace InstallStateMigrator
{
/// The product model of the highest revision of the entry's product DU (the entry id is
/// read as its ResolvedID) that an enabled entry holds: the entry's own, or one a patch
/// holds unless that model's patch instances leave the DU out. Of equal revisions the
/// first in the state's have-info order counts. Null when no enabled entry holds it. A
/// have-info folder without a product model fails the assertion "haveInfoProductModel".
boost::shared_ptr<InstallModel::IProduct> GetProductModelForInstallEntry(
    const IInstallState& state, const std::wstring& installEntryId,
    const boost::shared_ptr<IInstallModelManager>& modelManager);

/// True when the product has patch instances and none of them names the DU among its
/// product DU references (exact RefID text; a neutral DU matches any object model,
/// another only one listed for the reference). A product without patch instances never
/// leaves a DU outside.
bool IsDUOutsidePatchInstances(const boost::shared_ptr<InstallModel::IProduct>& productModel,
                               const ResolvedID& duId);

/// The instances of an entry once its product model changes from oldProductModel to
/// newProductModel. The very list given when the revisions are the same text, or when
/// both trees hold as many instances and the new one adds none. Otherwise a new list:
/// the given ids the new tree still holds, in order (each other one logged at Info as
/// pruned), then the new tree's added instances that installing the kept ids' features
/// selects (logged at Info). Both models must be given (assertions "oldProductModel",
/// "newProductModel"); a kept id without a feature in the new tree fails "parentFeature".
boost::shared_ptr<std::vector<std::wstring>> GetInstancesAdjustedForNewInstallState(
    const boost::shared_ptr<InstallModel::IProduct>& oldProductModel,
    const boost::shared_ptr<InstallModel::IProduct>& newProductModel,
    const boost::shared_ptr<std::vector<std::wstring>>& instances);
} // namespace InstallStateMigrator
