// The calculations over a product's whole feature tree: the DUs an install always
// requires, the features an installed product has, the states in which all of it is
// installed, and the DU index of the setup core DU. The work on one feature-selection tree
// is in FeatureUtil.h.
#pragma once

#include "model/IFeatureInfo.h"
#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <set>
#include <string>

class IInstallModelManager;
class IInstallState;
class IProcessedInstallState;

namespace InstallModel
{
class IDUIndex;
class IFeature;
class IProduct;
} // namespace InstallModel

// ---- The DUs an install always requires: those of the root feature and of the hidden
// features installed by default without prerequisites, below it, which no user can
// deselect. Patch instances contribute nothing.

/// Adds to result the ResolvedIDs of the DUs the node's instance references, in each
/// object model it keeps for a reference (looked up with getDUForObjectModel; one not
/// found is logged at Error and left out), then walks the children without force. Without
/// force the node must be hidden, install by default, and its lower-cased id must not be
/// among excludedFeatureIds, or nothing below it counts. A patch instance stops the walk.
/// A DU reference with the locale "*" fails an assertion ("Locale wildcards can only be
/// used in DU refs under patch instances.  Instance id: ").
void GetRequiredDUsHelper(const boost::shared_ptr<IFeatureInfo>& node, std::set<ResolvedID>& result,
                          const std::set<std::wstring>& excludedFeatureIds,
                          const boost::shared_ptr<InstallModel::IDUIndex>& duIndex, bool force);

/// The DUs the product always requires, from a feature selection of its own (every feature
/// passing, default states, all set to Install, changes logged) in which the features with
/// prerequisites are excluded. Logs them at Info after "DUs always required by install
/// entry:", two blanks before each.
boost::shared_ptr<std::set<ResolvedID>> GetDUsAlwaysRequired(
    const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex);

/// The DUs always required, as the index holds them: for each, the first revision in
/// identifier order and its root folder.
struct RequiredDUs
{
    std::set<RevisionedID> revisions;
    std::map<ResolvedID, std::wstring> folders;
};

RequiredDUs CalculateRequiredDUs(const boost::shared_ptr<InstallModel::IProduct>& product,
                                 const boost::shared_ptr<InstallModel::IDUIndex>& duIndex);

// ---- What an installed product has.

/// The ids of the features of the tree whose instances the product's first enabled entry
/// (product id text equal to productId) holds, with every ancestor of such a feature.
/// Null when no enabled entry is the product's or its short name is empty.
boost::shared_ptr<std::set<std::wstring>> GetInstalledFeatureIds(
    const ResolvedID& productId, const boost::shared_ptr<InstallModel::IFeature>& rootFeature,
    const boost::shared_ptr<IInstallState>& state);

/// The installed part of a product's feature tree, as the driver's feature-selection tree
/// takes it: the ids of the features whose instances the product's first enabled entry
/// (product id text equal to productId) holds, with every ancestor of such a feature.
/// Null when no enabled entry of the state is the product's; an entry without instances
/// gives an empty set. Null pointers fail assertions.
boost::shared_ptr<std::set<std::wstring>> GetInstanceIdsOfInstallEntry(
    const ResolvedID& productId, const boost::shared_ptr<InstallModel::IFeature>& rootFeature,
    const boost::shared_ptr<IInstallState>& state);

/// Adds the feature when its instance's id is among instanceIds (exact), or, for a feature
/// without an instance, when one of its children counts (every child is visited); true
/// when it was added.
bool CollectFeatureIdsForInstances(const boost::shared_ptr<InstallModel::IFeature>& feature,
                                   const std::set<std::wstring>& instanceIds, std::set<std::wstring>& result);

// ---- The states in which every feature of a product is installed.

/// The target install state of a selection of its own in which every feature of the
/// product is to be installed (every prerequisite passing, changes logged): for a product
/// not installed from the default states, for an installed one from the features it has,
/// which stay NoChange. With includeLangPacks every language pack on the media below
/// basePath is selected, otherwise no language pack is touched. The product's DUs are
/// those of the core DU root folder of basePath.
boost::shared_ptr<IInstallState> CalculateFullTargetInstallState(
    const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<IInstallState>& currentInstallState, const std::wstring& basePath,
    const boost::shared_ptr<IInstallModelManager>& modelManager, bool includeLangPacks);

/// GetProcessedInstallState of CalculateFullTargetInstallState, with the model manager and
/// logDetails.
boost::shared_ptr<IProcessedInstallState> CalculateFullProcessedInstallState(
    const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<IInstallState>& currentInstallState, const std::wstring& basePath,
    const boost::shared_ptr<IInstallModelManager>& modelManager, bool includeLangPacks, bool logDetails);

// ---- The setup core DU.

/// A DU index holding only the setup core DU, and that DU's folder.
struct SetupCoreDUIndex
{
    boost::shared_ptr<InstallModel::IDUIndex> duIndex;
    std::wstring folder;
};

/// The setup core DU of the installer below basePath (the core DU root on the media, or
/// the install cache: InstallStateMigrator::GetSetupCorePrimeDUFolder, whose assertions
/// apply); the index is empty when the model manager reads no DU model from the folder.
SetupCoreDUIndex BuildDUMapIndexForSetupCore(const std::wstring& basePath,
                                             const boost::shared_ptr<IInstallModelManager>& modelManager);
