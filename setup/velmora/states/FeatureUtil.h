// Work on a feature-selection tree as a whole: finding nodes, the tree's text forms
// (the log dump, the response file's feature section and list, the saved installing
// states, the features to repair and the selection key), and setting the states of a
// whole tree from a feature list, from saved states or from an install delta. The
// calculations over a product's whole feature tree are in ProductFeatureCalculations.h.
#pragma once

#include "model/IFeatureInfo.h"
#include "setuplib/DUID.h"
#include "velmora/states/InstallMode.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

class IInstallDelta;

namespace InstallModel
{
class IDUIndex;
} // namespace InstallModel

// Walks are depth-first in pre-order (a node, then its children in order) unless said
// otherwise; feature ids compare exactly unless said otherwise. Nothing is kept between
// calls. Only the three operations that set states change the tree, and only through
// SetInstallingState. Null tree arguments fail an assertion.
//
// Texts (wide, "+" joins):
//   dump line      id + " - " + "Enabled"|"Disabled" + " | " + "Hidden"|"NotHidden" + " | " +
//                  installed state + "->" + installing state (prerequisites considered)
//   feature list   the fully selected features' ids, children before their parent, ","
//   saved states   id + "^" + installing state (prerequisites not considered) + "|" per node
//   repair list    the lower-cased ids of the features to repair, sorted, ", "
//   selection key  feature list (prerequisites not considered, hidden included) + "@@@" +
//                  repair list
//
// A node is selected when it is installed and not to be uninstalled, or is to be
// installed; fully selected when it and every descendant are. A feature to repair has an
// instance and the installing state Repair (prerequisites not considered).

/// Lower-cased feature id -> node.
typedef std::map<std::wstring, boost::shared_ptr<IFeatureInfo>> FeatureIdMap;

/// The first node in pre-order whose id equals featureId ignoring case; null when none.
boost::shared_ptr<IFeatureInfo> FindFeatureById(const boost::shared_ptr<IFeatureInfo>& node,
                                                const std::wstring& featureId);

/// The node's dump line (above).
std::wstring GetFeatureDumpLine(const boost::shared_ptr<IFeatureInfo>& node);

/// Logs at Info "*** FEATURE TREE DUMP ***", each node's dump line indented by two
/// blanks per level below the root, then "*** END FEATURE TREE DUMP ***".
void DumpFeatureTree(const boost::shared_ptr<IFeatureInfo>& root);

bool IsFeatureSelected(const boost::shared_ptr<IFeatureInfo>& node, bool considerPrereqs);

/// Appends "### " + two blanks per depth + id + "\n" to comments for the node and each
/// descendant that is shown (not hidden, or includeHidden), and the id of each fully
/// selected, shown node to features, after a "," unless features ends in "=" (so it must
/// not start empty). Every child is visited. True when the node is fully selected.
bool BuildFeatureList(std::wstring& features, std::wstring& comments,
                      const boost::shared_ptr<IFeatureInfo>& node, bool considerPrereqs, int depth,
                      bool includeHidden);

/// "### Available features\n### ------------------\n", a comment line per shown node,
/// then "features=" and the feature list (prerequisites considered, hidden features left
/// out). No line break at the end.
std::wstring GetAvailableFeaturesSection(const boost::shared_ptr<IFeatureInfo>& root);

/// The feature list; empty when nothing is selected.
std::wstring GetFeatureListString(const boost::shared_ptr<IFeatureInfo>& root, bool considerPrereqs,
                                  bool includeHidden);

/// The saved installing states of every node ("product^Install|core^NoChange|"), to be
/// restored in the same run. "%", "^" and "|" inside an id are written "%25", "%5E" and
/// "%7C", so every id comes back; ordinary ids keep the plain form.
std::wstring FeatureTreeToString(const boost::shared_ptr<IFeatureInfo>& root);

/// Adds node and its subtree, pre-order, under their lower-cased ids; a later node of
/// the same lower-cased id replaces an earlier one.
void BuildFeatureIdMap(const boost::shared_ptr<IFeatureInfo>& node, FeatureIdMap& featureIdMap);

/// Sets the states saved by FeatureTreeToString, in their order (a parent before its
/// children, whose states then win over the one set on their parent). Each piece is
/// split at its last "^". Logged and skipped: a piece without "^" (Error), an id the
/// tree lacks or met a second time ("  Can not find feature ID "), a state other than
/// Uninstall, Install, Repair and NoChange in any case ("  Unused feature state ").
void RestoreFeatureTreeInstallingState(const boost::shared_ptr<IFeatureInfo>& root,
                                       const std::wstring& saved);

/// The lower-cased ids of the features to repair.
boost::shared_ptr<std::set<std::wstring>> GetRepairFeatureIds(const boost::shared_ptr<IFeatureInfo>& root);

/// The repair list (above).
std::wstring GetRepairFeatureListString(const boost::shared_ptr<IFeatureInfo>& root);

/// The selection key (above): "@@@" for a tree with nothing selected or to repair.
std::wstring GetFeatureSelectionKey(const boost::shared_ptr<IFeatureInfo>& root);

/// Sets the whole tree to Uninstall, then each feature of the ","-separated list (found
/// with FindFeatureById; blanks are part of an id) with its subtree to Repair in the
/// Repair mode, else to Install. An unknown feature is logged at Error; in the Uninstall
/// mode the list is logged and ignored.
void SetFeatureNodesToUninstall(const boost::shared_ptr<IFeatureInfo>& root, InstallMode installMode,
                                const std::wstring& featureList);

/// Ids (as the tree spells them) of the features a resumed transaction's delta installs,
/// uninstalls and repairs.
struct DeltaFeatureClasses
{
    std::set<std::wstring> install;
    std::set<std::wstring> uninstall;
    std::set<std::wstring> repair;
};

/// For every node with an instance, by the instance's lower-cased id: among
/// instancesToInstall, the node is set to Install and classed install (also among
/// instancesToUninstall fails the assertion "!uninstallInstance"); else among
/// instancesToUninstall it is classed uninstall; else, when the instance has DUs and all
/// are among repairedDUs, it is classed repair.
void ClassifyFeaturesByDelta(const boost::shared_ptr<IFeatureInfo>& node,
                             const std::set<std::wstring>& instancesToInstall,
                             const std::set<std::wstring>& instancesToUninstall,
                             const std::set<RevisionedID>& repairedDUs,
                             const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
                             DeltaFeatureClasses& classes);

/// For every node with an instance: Install not classed install becomes NoChange; then
/// a node classed uninstall is set to Uninstall, else one classed repair to Repair.
void ApplyDeltaFeatureStates(const boost::shared_ptr<IFeatureInfo>& node, const DeltaFeatureClasses& classes);

/// Makes the tree describe what the delta of an interrupted transaction does to the
/// install entry: only the delta's instances of that entry (exact id) count, and a DU
/// both uninstalled and installed is repaired. Logs "Adjusting feature states according
/// to delta...".
void AdjustFeatureStatesByDelta(const boost::shared_ptr<IFeatureInfo>& root,
                                const std::wstring& installEntryId,
                                const boost::shared_ptr<IInstallDelta>& delta,
                                const boost::shared_ptr<InstallModel::IDUIndex>& duIndex);

/// A new set of the identifiers, duplicates dropped, in the identifier order (so
/// identifiers differing only in the case of ASCII letters are one).
boost::shared_ptr<std::set<RevisionedID>> CollectRevisionedIDs(
    const boost::shared_ptr<std::vector<RevisionedID>>& revisionedIds);

/// A new vector of the identifiers, in the set's order.
boost::shared_ptr<std::vector<RevisionedID>> RevisionedIDSetToVector(
    const boost::shared_ptr<std::set<RevisionedID>>& revisionedIds);

/// A new set of the texts, each once, in the ordinary order of wide strings.
boost::shared_ptr<std::set<std::wstring>> StringVectorToSet(
    const boost::shared_ptr<std::vector<std::wstring>>& texts);
