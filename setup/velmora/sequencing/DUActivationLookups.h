// What the activation passes of the DU sequencer's update calculation
// (DUUpdateCalculation.h) find DUs with: the product-management maps of a state, the
// static DUs that new DUs require, the dependency path logged for a management DU, and
// the "activated by" text of the pass logs.
#pragma once

#include "setuplib/DUID.h"
#include "setuplib/ObjectModel.h"
#include "velmora/sequencing/DUSequencerCommon.h"

#include <boost/shared_ptr.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

class IInstallModelManager;
class IProcessedInstallState;

namespace InstallModel
{
class IDUIndex;
} // namespace InstallModel

namespace SequencingDetail
{
class RequirementResolver;
} // namespace SequencingDetail

namespace DUSequencer
{
/// The id's object model, the default one standing in for a neutral DU.
inline ObjectModel::ObjectModel EffectiveObjectModel(const std::wstring& suffix,
                                                     ObjectModel::ObjectModel defaultObjectModel)
{
    const ObjectModel::ObjectModel objectModel = ObjectModel::FromString(suffix);
    return objectModel == ObjectModel::nu ? defaultObjectModel : objectModel;
}

/// (productManagementDUIdsByProduct, productIdsByDU) of the state: the ids the index does
/// not hold are taken for product DUs, whose installed instances (core products) or held
/// DUs (language packs) give the DUs they own. Logs and skips a product DU without
/// folder or product model. Fatal assertions: a localized product-management DU, one
/// that belongs to no product.
std::pair<RevisionedIDSetMap, RevisionedIDSetMap> CalculateProductManagementMaps(
    const boost::shared_ptr<IProcessedInstallState>& state,
    const boost::shared_ptr<IInstallModelManager>& modelManager);
/// The same maps, the DUs of the installed instances walked through the resolver, which
/// must answer from the state's index (a fatal assertion otherwise): what it looks up serves
/// later walks over the state, such as the update calculation's closures.
std::pair<RevisionedIDSetMap, RevisionedIDSetMap> CalculateProductManagementMaps(
    const boost::shared_ptr<IProcessedInstallState>& state,
    const boost::shared_ptr<IInstallModelManager>& modelManager,
    SequencingDetail::RequirementResolver& resolver);

/// The static DUs that the new ids require, directly or through other static DUs, each
/// with the DUs through which it was reached; a reference any of whose variants is in
/// the delta is passed over. A reference that the object model does not resolve falls
/// back to its highest revision. Ends on any input: a DU enters the next frontier at most
/// once, so a cycle of static DUs is walked once.
ActivatedByMap CalculateStaticDUIds(const std::set<RevisionedID>& newIds,
                                    const std::set<RevisionedID>& deltaIds,
                                    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
                                    ObjectModel::ObjectModel defaultObjectModel);

/// A path of required-DU links from one DU to the other, both ends included, searched
/// depth first; empty when there is none.
std::vector<ResolvedID> FindDependencyPath(const ResolvedID& from, const ResolvedID& to,
                                           const boost::shared_ptr<InstallModel::IDUIndex>& duIndex);

/// "    (activated by: a, b)".
std::wstring FormatActivatedBy(const ResolvedIDSet& ids);
/// The same for the ResolvedIDs of the revisions.
std::wstring FormatActivatedBy(const std::set<RevisionedID>& ids);
} // namespace DUSequencer
