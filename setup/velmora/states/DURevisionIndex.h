// The operations on the revision index of a processed install state's computation:
// recording the revisions install entries use with the edges between them, walking the
// feature trees, deciding a reference at a revision and pruning the revisions that lost.
#pragma once

#include "model/InstallModelHelper.h"
#include "velmora/states/ProcessedInstallStateTypes.h"

#include <boost/shared_ptr.hpp>
#include <string>

class IInstallModelManager;
class IInstallState;

namespace InstallModel
{
class IFeature;
}

// Every operation works in place on the structures it is given. Each walk is bounded and
// runs on an explicit work list, so a chain of required DUs of any length cannot exhaust
// the stack: UpdateIndexWithDependentDUs expands each reference context once per
// visitedRefs, and PruneDURef descends only along edges it removes.

/// Records the revision the install entry uses for the reference (nothing when it has
/// none): as a root reference in the index's working set when parent is empty, otherwise
/// as an edge from parent. A reference met for the first time in this walk is then
/// expanded: a finalized decision of it is taken back (its install entries go back to
/// workingSet at the new revision, with the decisions of its language packs), and the DUs
/// its revision requires are recorded in turn, with this revision as their parent.
void UpdateIndexWithDependentDUs(const RefContext& refContext, const std::wstring& installEntryId,
                                 const RevisionedID& parent, RefContextSet& visitedRefs,
                                 const boost::shared_ptr<IInstallState>& installState,
                                 const boost::shared_ptr<IInstallModelManager>& installModelManager,
                                 const ReportedMissingDUs& reportedMissingDUs, DURevisionIndex& index,
                                 WorkingSet& workingSet, FinalizedRefs& finalizedRefs, const LPDuMap& lpDuMap,
                                 const HighestPatchRevisions& highestPatchRevisions);

/// Records every DU reference of the enabled instances in the feature's tree as a root
/// reference of the index. Patch instances, instances the entry does not have on (when
/// onlyEnabledInstances) and features with both an instance and children contribute
/// nothing, and the children of such a feature are not walked. A "*" locale outside a
/// patch instance is a fatal assertion.
void CollecteFeatureDUs(const boost::shared_ptr<InstallModel::IFeature>& feature,
                        const std::wstring& installEntryId, RefContextSet& visitedRefs,
                        const boost::shared_ptr<IInstallState>& installState,
                        const boost::shared_ptr<IInstallModelManager>& installModelManager,
                        const ReportedMissingDUs& reportedMissingDUs, DURevisionIndex& index,
                        const HighestPatchRevisions& highestPatchRevisions, bool onlyEnabledInstances,
                        bool logDetails);

/// Decides the reference of duToFinalize in the object model at that revision, for every
/// install entry the working set holds for it (and, for a localized DU, for its core
/// sibling), and asks for the revisions of outgoingEdges on their behalf. A revision
/// without folder is logged and decides nothing. Deciding again at the same revision
/// merges the install entries; at another revision, and a DU that requires its own
/// reference, are fatal assertions.
void FinalizeDURef(const RevisionedID& duToFinalize, ObjectModel::ObjectModel objectModel,
                   const boost::shared_ptr<IInstallState>& installState,
                   const boost::shared_ptr<IInstallModelManager>& installModelManager,
                   FinalizedRefs& finalizedRefs, WorkingSet& workingSet,
                   const std::set<RevisionedID>& outgoingEdges, bool logDetails);

/// Prunes every other unpruned revision of the finalized DU's reference context.
void PruneOtherRevisions(DURevisionIndex& index, WorkingSet& workingSet, const RevisionedID& finalizedDU,
                         ObjectModel::ObjectModel objectModel);

/// Removes duToPrune from the index: the parents move to duToFinalize (when given), and
/// so do its working-set install entries; then whatever only it required is pruned too.
/// A revision still required by another, or (without duToFinalize) still asked for
/// directly in the working set, stays. duToFinalize of another reference is a fatal
/// assertion.
void PruneDURef(DURevisionIndex& index, WorkingSet& workingSet, const RevisionedID& duToFinalize,
                const RevisionedID& duToPrune, const std::set<RevisionedID>& parents,
                ObjectModel::ObjectModel objectModel);
