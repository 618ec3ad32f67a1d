// The DU sequencer: turns an install delta into the uninstall and install root
// sequences of a transaction. It decides which DUs take part (for an update, the DUs
// that the change activates), orders them by their dependencies and merges the root
// sequences they declare, one DU after the other.
#pragma once

#include "InstallModelImpl/IDUSeedElement.h"
#include "InstallModelImpl/IRootSequence.h"
#include "InstallModelImpl/SeedTypes.h"
#include "setuplib/DUID.h"
#include "setuplib/ObjectModel.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class Graph;
class IInstallDelta;
class IInstallModelManager;
class IProcessedInstallState;

namespace InstallModel
{
class IActionDeclaration;
class IActionRef;
class IDUIndex;
class ISequenceDeclaration;
class MutableResultSequence;
class ResultAction;
class RootSequence;
struct IAFData;
} // namespace InstallModel

namespace DUSequencer
{
/// The result sequences of one root sequence under construction, by sequence key
/// (MakeSequenceKey), compared case-sensitively. An entry may hold a null pointer: a
/// sequence that was looked for before its declaring DU was merged.
typedef std::map<std::wstring, boost::shared_ptr<InstallModel::MutableResultSequence>> SequenceMap;

/// DU -> the DUs it depends on, in the identifier order of the DUs.
typedef std::map<ResolvedID, std::vector<ResolvedID>> DUDependencyMap;

// ---- Root sequences

/// The six results of CalculateRootSequences, uninstall side first. A plain record of
/// shared pointers: copying it shares them; the caller owns them and the sequencer keeps
/// nothing. Default-made, every pointer is null.
struct CalculatedRootSequences
{
    /// The uninstall root sequence (type Uninstall, empty source DU id).
    boost::shared_ptr<InstallModel::RootSequence> uninstallRootSequence;
    /// Every DU merged into it.
    boost::shared_ptr<std::set<RevisionedID>> uninstallDUIds;
    /// Those of them that brought their actions and property elements along.
    boost::shared_ptr<std::set<RevisionedID>> uninstallTargetDUIds;
    boost::shared_ptr<InstallModel::RootSequence> installRootSequence;
    boost::shared_ptr<std::set<RevisionedID>> installDUIds;
    boost::shared_ptr<std::set<RevisionedID>> installTargetDUIds;
};

/// Builds the uninstall root sequence from the current state's DUs to uninstall and the
/// install root sequence from the target state's DUs to install, every DU merged after
/// the DUs it requires, uninstall side first.
///
/// Direct mode (a list of the delta holds as many DUs as its state: a first install, a
/// complete removal): exactly the delta's DUs are merged, all as targets. Update mode
/// (otherwise): CalculateActivatedDUs decides the DUs, and only targets bring their
/// action references and property elements; the others bring their sequences. DU ids
/// that the state's index does not hold (product DUs) are neither merged nor listed.
///
/// On a dependency cycle among either state's DUs in update mode: throws
/// DUDependencyCycleException after the cycle report and "Aborting install.", for the
/// driver to end the run with exit code 1. On a cycle among the DUs to merge: the failed
/// assertion "Unrecoverable error.  Aborting install.".
CalculatedRootSequences CalculateRootSequences(const boost::shared_ptr<IInstallDelta>& installDelta,
                                               const boost::shared_ptr<IProcessedInstallState>& currentState,
                                               const boost::shared_ptr<IProcessedInstallState>& targetState,
                                               ObjectModel::ObjectModel defaultObjectModel,
                                               const boost::shared_ptr<IInstallModelManager>& modelManager);

/// Returns when the state's DUs have no dependency cycle; otherwise logs the cycle report
/// and fails the assertion "Unrecoverable error.  Aborting install.".
void CheckDUDependencyCycles(const boost::shared_ptr<IProcessedInstallState>& state);

/// The dependency cycles among the state's DUs: one entry per cycle (DUs that require each
/// other, or a DU that requires itself), each the ResolvedID texts of its DUs in
/// dependency-graph order, after the cycle report CheckDUDependencyCycles writes too
/// ("Cycles found in dependency graph." and a "Cycle: " line for each cycle of two or more
/// DUs, at Error level). Empty, and nothing logged, when there is none. For a caller that
/// refuses such DUs as input before CalculateRootSequences or CheckDUDependencyCycles would
/// end the run on them.
std::vector<std::vector<std::wstring>> ReportDUDependencyCycles(
    const boost::shared_ptr<IProcessedInstallState>& state);

// ---- Merging. Each DU is merged once, in dependency order, into the root sequence of one
// type; the first DU lays out the skeleton of named sequences and every later DU hooks
// its elements into it. Problems in the seeds are logged and the merge goes on: nothing
// here throws. `include` clear leaves the DU's action references and property elements
// out, while its sequences are still merged so that other DUs can hook into them.

/// Merges the install or uninstall root sequence of one DU (by the target's type) into
/// the target: unattached for the first DU, attached for every later one.
void PopulateRootSequenceFromFirstDU(const boost::shared_ptr<InstallModel::IAFData>& duContent,
                                     InstallModel::RootSequence& target, bool isFirstDU, bool& include,
                                     const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
                                     SequenceMap& sequenceMap);

/// Converts one list of seed elements into result elements and places each: unattached,
/// into the destination list (nested lists and the first DU's top level); attached (a
/// later DU's top level), actions into their declaration's default sequence and sequence
/// declarations before or after the sequence they name. The results bound for one list
/// are inserted as one block when the list is done: appended for install, prepended for
/// uninstall. An action reference without a declaration ends the list there.
void ConvertChildElems(const InstallModel::ElementListPtr<InstallModel::IDUSeedElement>& children,
                       const InstallModel::ElementListPtr<InstallModel::IDUSeedElement>& destination,
                       InstallModel::RootSequenceType type, const RevisionedID& sourceDU, bool attached,
                       bool& include, const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
                       SequenceMap& sequenceMap);

/// The result sequence of the declaration's key, made on first use, with the
/// declaration's children converted into its own list. Never null.
boost::shared_ptr<InstallModel::MutableResultSequence> ConvertSequenceDeclaration(
    bool& include, const InstallModel::ISequenceDeclaration& declaration, InstallModel::RootSequenceType type,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex, SequenceMap& sequenceMap);

/// The result sequence of the declaration that the name finds from the referencing DU;
/// null (after an error line) when no DU in reach declares it, or when the declaring DU
/// has not been merged yet.
boost::shared_ptr<InstallModel::MutableResultSequence> FindDestinationSequence(
    SequenceMap& sequenceMap, const std::wstring& sequenceName, InstallModel::RootSequenceType type,
    const RevisionedID& referencingDU, const boost::shared_ptr<InstallModel::IDUIndex>& duIndex);

/// The reference paired with the first declaration found for it; null (after an error
/// line) when there is none.
boost::shared_ptr<InstallModel::ResultAction> ResolveActionRef(
    const RevisionedID& referencingDU, const boost::shared_ptr<InstallModel::IActionRef>& actionRef,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex);

// Lookups across a DU and the DUs it requires, each DU searched once, its own
// declarations first. Ids are matched without regard to case.

/// The action declarations of that id. A neutral search that finds none is repeated
/// through the 32-bit, then the 64-bit variants of the required DUs.
InstallModel::ElementListPtr<InstallModel::IActionDeclaration> FindActionDeclarations(
    const std::wstring& actionId, const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
    ObjectModel::ObjectModel objectModel, const RevisionedID& startDU);

/// The sequence declarations of that name in the root sequences of the type.
InstallModel::ElementListPtr<InstallModel::ISequenceDeclaration> FindSequenceDeclarations(
    const std::wstring& sequenceName, InstallModel::RootSequenceType type, const ResolvedID& startDU,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex);

/// The core id of the declaring DU, "%%" and the sequence id as declared.
std::wstring MakeSequenceKey(const DUID& sourceDU, const std::wstring& sequenceId);

/// The component graph of the DUs (see Graph::StronglyConnectedComponents): its vertex
/// order puts every DU after the DUs it depends on.
boost::shared_ptr<Graph> BuildDependencyComponentGraph(const DUDependencyMap& dependencies);
} // namespace DUSequencer
