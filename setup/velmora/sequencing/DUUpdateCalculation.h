// The update calculation of the DU sequencer: when a transaction changes an installation
// only in part, the DUs of each root sequence type whose actions must run because of the
// change, found by iterating the activation passes until they activate nothing (what
// the passes find DUs with is in DUActivationLookups.h). CalculateRootSequences
// (DUSequencer.h) runs it for an update.
#pragma once

#include "setuplib/DUID.h"
#include "setuplib/ObjectModel.h"
#include "velmora/sequencing/DUSequencerCommon.h"

#include <boost/shared_ptr.hpp>
#include <set>
#include <vector>

class Graph;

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
} // namespace DUSequencer
