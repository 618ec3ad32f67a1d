// The activation passes of the DU sequencer: when a transaction changes an installation
// only in part, the DUs whose actions must run because of the change (dependers,
// management, product-management and static DUs) and the dependency graph they are
// found on. CalculateRootSequences (DUSequencer.h) runs them for an update.
#pragma once

#include "setuplib/DUID.h"
#include "setuplib/ObjectModel.h"
#include "velmora/sequencing/DUSequencer.h"

#include <boost/shared_ptr.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

class Graph;
class IInstallModelManager;
class IProcessedInstallState;

namespace InstallModel
{
class IDeploymentUnit;
class IDUIndex;
} // namespace InstallModel

namespace SequencingDetail
{
class RequirementResolver;
} // namespace SequencingDetail

namespace DUSequencer
{
/// The working record of one root sequence type while its DUs are decided.
struct SequencingState
{
    /// The DU index of the type's processed install state.
    boost::shared_ptr<InstallModel::IDUIndex> duIndex;
    /// Every DU revision of that state.
    boost::shared_ptr<std::set<RevisionedID>> duIds;
    /// The requirement look-ups over duIndex, shared by the product-management maps' walk
    /// and the update calculation's closures; the calculation makes one when it is null.
    boost::shared_ptr<SequencingDetail::RequirementResolver> resolver;
    /// The type's list of the delta, grown by every DU an iteration activates.
    std::set<RevisionedID> targetDUIds;
    /// The DUs to sequence where no update calculation ran (a first install, a complete
    /// removal).
    std::set<RevisionedID> sequencedDUIds;
    /// The DUs to sequence as an update calculation found them: the ids the DUs hold (the
    /// index keeps them alive), in the identifier order, each once. sequencedDUIds stays
    /// empty then.
    std::vector<const RevisionedID*> sequencedDUIdsInPlace;
    /// Product DU -> the product-management DUs of that product.
    RevisionedIDSetMap productManagementDUIdsByProduct;
    /// DU -> the product DUs whose installed parts hold it.
    RevisionedIDSetMap productIdsByDU;
    /// The dependency graph of every DU of the state (BuildDUDependencyGraph of duIds),
    /// once the update calculation has built it; null before.
    boost::shared_ptr<Graph> stateGraph;
    /// What the index's getDUForResolvedID finds for each vertex of stateGraph, by the
    /// vertex's place, where the update calculation looked it up; null elsewhere. The index
    /// keeps them alive.
    std::vector<const InstallModel::IDeploymentUnit*> stateGraphDUs;
};

/// What the update calculation keeps per root sequence type over all its iterations.
struct ActivationState
{
    /// The dependency graph of the type's DUs (BuildDUDependencyGraph). The DUs already
    /// reached as dependers are its vertices that the dependers pass marked.
    boost::shared_ptr<Graph> graph;
    // The lists below point at the DUs' own ids, which the type's index keeps alive.
    /// The DUs that depend on the worklist DUs, each of those DUs itself included; in the
    /// identifier order, each once, once the iterations are done.
    std::vector<const RevisionedID*> dependerIds;
    /// The DUs the target DUs require, each target included when the index knows it; in
    /// the identifier order, each once.
    std::vector<const RevisionedID*> targetDependencyIds;
    /// The DUs the dependerIds require; in the identifier order, each once.
    std::vector<const RevisionedID*> dependerDependencyIds;
};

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

/// The update calculation: iterates the dependers, management, product-management and
/// static passes over both types (Uninstall first) until an iteration activates nothing,
/// then fills each state's sequencedDUIdsInPlace with its targets, their dependers and
/// what both require. Every activated DU becomes a target of both types. Logs each pass.
///
/// Throws DUDependencyCycleException, after the cycle report and "Aborting install.",
/// when either state's DUs hold a dependency cycle. Fatal assertions on broken model
/// invariants (a management or product-management DU of the wrong type, an unparsable
/// schema version, an empty product list).
void CalculateActivatedDUs(SequencingState& uninstallState, SequencingState& installState,
                           const std::vector<RevisionedID>& dusToInstall,
                           const std::vector<RevisionedID>& dusToUninstall,
                           ObjectModel::ObjectModel defaultObjectModel);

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
