// Questions about an install state asked in terms of the product model: which revision
// of a product is installed (patches included) and how it compares with a product
// model, the patch instances of a product, the DU revisions a patch's instances reach,
// and the instances a feature selection leaves installed.
#pragma once

#include "model/IFeatureInfo.h"
#include "model/IInstallState.h"
#include "model/IInstance.h"
#include "setuplib/DUID.h"
#include "setuplib/ObjectModel.h"

#include <boost/shared_ptr.hpp>
#include <set>
#include <string>
#include <vector>

class IInstallModelManager;
class InstallEntry;

namespace InstallModel
{
class IProduct;
}

// These functions keep no state and never change the install state, model or feature
// selection they read; lists they return are new. Null pointer arguments fail an
// assertion.

/// How the installed revision of a product compares with a product model's revision.
/// Invariants: installedAtHigherRevision implies installedAtCurrentRevisionOrHigher; each
/// of the other three implies installed; when installed, exactly one of
/// installedAtCurrentRevisionOrHigher and installedAtLowerRevision is set.
struct UpgradeInfo
{
    bool installed = false;
    bool installedAtHigherRevision = false;
    bool installedAtCurrentRevisionOrHigher = false;
    bool installedAtLowerRevision = false;
};

typedef std::vector<boost::shared_ptr<IInstance>> InstanceList;

/// The highest installed revision of the product DU: among the install entries holding
/// it (their have-infos), the product's own entry and the patch entries shown to patch
/// it. fromDisabled looks for the product among the disabled entries instead of the
/// enabled ones; have-infos of enabled entries count either way, those of other
/// disabled entries never.
///
/// No entry of that kind: logs at Info and gives the empty RevisionedID. A patch entry
/// whose product model cannot be read is skipped with an Error line. Fatal assertions: a
/// have-info naming an unknown entry ("Could not find install entry: "), a patch entry
/// without its own product DU, a found product without any revision.
RevisionedID GetInstallEntryProductRevisionedId(const boost::shared_ptr<IInstallState>& installState,
                                                const ResolvedID& productDUId,
                                                const boost::shared_ptr<IInstallModelManager>& modelManager,
                                                bool fromDisabled);
/// The same, among the enabled entries.
RevisionedID GetInstallEntryProductRevisionedId(const boost::shared_ptr<IInstallState>& installState,
                                                const ResolvedID& productDUId,
                                                const boost::shared_ptr<IInstallModelManager>& modelManager);

/// Clears the four flags, then sets them from the enabled entries' installed revision of
/// the product's DU against the product's revision (field by field as numbers).
UpgradeInfo& CompareInstalledProductVersion(UpgradeInfo& upgradeInfo,
                                            const boost::shared_ptr<InstallModel::IProduct>& product,
                                            const boost::shared_ptr<IInstallState>& installState,
                                            const boost::shared_ptr<IInstallModelManager>& modelManager);
UpgradeInfo CompareInstalledProductVersion(const boost::shared_ptr<InstallModel::IProduct>& product,
                                           const boost::shared_ptr<IInstallState>& installState,
                                           const boost::shared_ptr<IInstallModelManager>& modelManager);

/// The instances of the product's feature tree, in tree order, whose install type is
/// patch (1); empty when there are none.
boost::shared_ptr<InstanceList> GetPatchInstances(const boost::shared_ptr<InstallModel::IProduct>& product);

/// The DU revisions among duIds (the DUs a patch product carries) that the instances'
/// DU and product DU references reach in the object models each declares, in the
/// identifier order, each once. A DU reference whose locale is "*" stands for every
/// locale of its core id and version that duIds hold. What cannot be resolved is logged
/// at Error, naming installEntry's id, and left out.
boost::shared_ptr<std::vector<RevisionedID>> ExpandPatchDURefs(
    const boost::shared_ptr<std::vector<RevisionedID>>& duIds,
    const boost::shared_ptr<InstanceList>& instances, const InstallEntry& installEntry);

/// The first candidate of the wanted object model; else the last neutral ("nu") one;
/// else the empty RevisionedID.
RevisionedID SelectRevisionedIDForObjectModel(ObjectModel::ObjectModel wanted,
                                              const std::set<RevisionedID>& candidates);

/// Appends the instances the selection leaves present, walking depth-first from the
/// feature: a feature with an instance that is to be installed (Install, prerequisites
/// considered) or is installed and stays (NoChange or Repair) adds its instance and its
/// subtree is not entered; every other feature is walked into.
void CollectTargetInstances(const boost::shared_ptr<InstanceList>& instances,
                            const boost::shared_ptr<IFeatureInfo>& featInfo);

/// The ids of the instances CollectTargetInstances collects from the root, in order.
boost::shared_ptr<std::vector<std::wstring>> GetTargetInstanceIds(
    const boost::shared_ptr<IFeatureInfo>& root);
