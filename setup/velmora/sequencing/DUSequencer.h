// The DU sequencer: merges the root sequences that DUs declare into the install and
// uninstall root sequences of a run, and orders DUs by their dependencies.
#pragma once

#include "InstallModelImpl/IDUSeedElement.h"
#include "InstallModelImpl/IRootSequence.h"
#include "InstallModelImpl/SeedTypes.h"
#include "setuplib/DUID.h"
#include "setuplib/ObjectModel.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <vector>

class Graph;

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

// Merging. Each DU is merged once, in dependency order, into the root sequence of one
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

/// True when the list holds an action reference or a property element at any depth.
bool HasActionableElements(const InstallModel::ElementListPtr<InstallModel::IDUSeedElement>& children);

/// The ids a reference may stand for from a DU of that object model, in the order they
/// are tried: 64 gives 64, nu; 32 gives 32, nu; nu gives 64, 32, nu.
std::vector<boost::shared_ptr<ResolvedID>> GetPossibleQualifiedDUIds(const DUID& id,
                                                                     ObjectModel::ObjectModel objectModel);

/// The component graph of the DUs (see Graph::StronglyConnectedComponents): its vertex
/// order puts every DU after the DUs it depends on.
boost::shared_ptr<Graph> BuildDependencyComponentGraph(const DUDependencyMap& dependencies);
} // namespace DUSequencer
