// Stateless walks over a product model and a DU index: the features and instances of
// a feature tree, the DU revisions they bring once required-DU links are followed, the
// highest revision of a DU, the action references of a sequence, and the prerequisites
// that apply to each feature.
#pragma once

#include "InstallModelImpl/IActionRef.h"
#include "InstallModelImpl/IDUSeedElement.h"
#include "InstallModelImpl/IPrerequisite.h"
#include "InstallModelImpl/SeedTypes.h"
#include "model/IDUIndex.h"
#include "model/IFeature.h"
#include "model/IInstance.h"
#include "model/RefContext.h"
#include "setuplib/DUID.h"
#include "setuplib/ObjectModel.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace InstallModel
{
class IDeploymentUnit;
}

/// DU revisions in identifier order.
typedef std::set<RevisionedID> RevisionedIDSet;
/// (reference, requested object model) pairs a required-DU walk has already entered.
typedef std::set<RefContext> RefContextSet;
/// Instances in the tree order of their features.
typedef std::vector<boost::shared_ptr<IInstance>> FeatureInstanceList;
/// Feature id (compared exactly) -> the DUs of the feature's subtree that declare
/// prerequisites.
typedef std::map<std::wstring, boost::shared_ptr<RevisionedIDSet>> FeatureToPrereqDUsMap;
/// Feature id (compared exactly) -> the prerequisites that apply to the feature.
typedef std::map<std::wstring, boost::shared_ptr<InstallModel::IFeature::PrerequisiteList>> FeaturePrereqMap;

// Tree order is pre-order: a feature, then its children's subtrees in the order of
// getChildFeatures. The root is part of every walk. A null root gives empty results.

/// Every feature of the tree in tree order.
boost::shared_ptr<InstallModel::IFeature::FeatureList> GetAllFeatures(
    const boost::shared_ptr<InstallModel::IFeature>& root);

/// The instances of the features of GetAllFeatures that have one, in tree order.
boost::shared_ptr<FeatureInstanceList> GetFeatureInstances(
    const boost::shared_ptr<InstallModel::IFeature>& root);

/// The first feature in tree order whose instance id equals instanceId ignoring case
/// (PocoWrapper::icompare); null for a null root, an empty id or no match.
boost::shared_ptr<InstallModel::IFeature> FindFeatureByInstanceId(
    const boost::shared_ptr<InstallModel::IFeature>& root, const std::wstring& instanceId);

// The DU collections below add to the caller's set (which must not be null) and never
// remove from it. A DU is looked up with getDUForObjectModel, so a requested 64-bit
// variant falls back to the neutral one; a reference the index cannot resolve adds
// nothing, silently. Required-DU links are followed within the requested object model,
// and each (reference, object model) pair is entered once, so every walk terminates,
// cycles included.

/// Adds the DU of the reference and, transitively, the DUs it requires. visited is the
/// walk's memory of entered pairs; it may be shared over several calls of one collection.
void AddDUWithRequiredDUs(const boost::shared_ptr<InstallModel::IDUIndex>& duIndex, const RefID& refId,
                          const boost::shared_ptr<RevisionedIDSet>& duIds,
                          ObjectModel::ObjectModel objectModel, RefContextSet& visited);

/// AddDUWithRequiredDUs with a fresh visited set.
void CollectRequiredDUIds(const boost::shared_ptr<InstallModel::IDUIndex>& duIndex, const RefID& refId,
                          const boost::shared_ptr<RevisionedIDSet>& duIds,
                          ObjectModel::ObjectModel objectModel);
/// The same walk, destination first (the argument order some callers are written in).
void CollectRequiredDUIds(const boost::shared_ptr<RevisionedIDSet>& duIds,
                          const boost::shared_ptr<InstallModel::IDUIndex>& duIndex, const RefID& refId,
                          ObjectModel::ObjectModel objectModel);

/// For each instance in order, each of its DU references in order, each object model
/// the instance keeps for that reference: AddDUWithRequiredDUs, one visited set for the
/// whole call. A reference without an object-model set is skipped. An object-model
/// suffix other than "32", "64", "nu" is a fatal assertion (ObjectModel::FromString).
void CollectInstanceDUs(const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
                        const FeatureInstanceList& instances,
                        const boost::shared_ptr<RevisionedIDSet>& duIds);

/// CollectInstanceDUs over every instance of the tree.
void CollectFeatureTreeDUs(const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
                           const boost::shared_ptr<InstallModel::IFeature>& root,
                           const boost::shared_ptr<RevisionedIDSet>& duIds);

/// CollectInstanceDUs over the instances of the tree that are not patch instances
/// (getInstallType 1).
void CollectProductInstanceDUs(const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
                               const boost::shared_ptr<InstallModel::IFeature>& root,
                               const boost::shared_ptr<RevisionedIDSet>& duIds);

/// CollectInstanceDUs over the one instance (nothing for a null instance).
void CollectFeatureDUs(const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
                       const boost::shared_ptr<IInstance>& instance,
                       const boost::shared_ptr<RevisionedIDSet>& duIds);

/// Of the DUs that getDUForObjectModel gives for the object models 32, 64 and nu (in
/// that order), the one with the highest revision (CompareRevisions); a tie keeps the
/// earlier object model. Null when none is indexed.
boost::shared_ptr<InstallModel::IDeploymentUnit> FindHighestRevisionDU(
    const RefID& refId, const boost::shared_ptr<InstallModel::IDUIndex>& duIndex);

/// Appends to actionRefs, in sequence order, every action reference whose id equals
/// actionId ignoring case, entering sequence declarations and sequence references.
/// Property elements are skipped; any other element type is logged as unrecognised and
/// not entered. A null list adds nothing.
void FindActionRefs(const std::wstring& actionId,
                    const InstallModel::ElementListPtr<InstallModel::IDUSeedElement>& elements,
                    std::vector<boost::shared_ptr<InstallModel::IActionRef>>& actionRefs);

/// Maps the feature and each feature of its subtree to the DUs of its subtree (patch
/// instances left out) that declare prerequisites. A feature id met twice is a broken
/// invariant: logged, then a fatal assertion.
void GenerateFeatureIdToPrereqDusMap(const boost::shared_ptr<InstallModel::IFeature>& feature,
                                     FeatureToPrereqDUsMap& featureToPrereqDUs,
                                     const boost::shared_ptr<InstallModel::IDUIndex>& duIndex);

/// Fills featurePrereqs for the feature and its subtree. Each feature's list holds each
/// prerequisite object once, in this order:
///   1. the feature's own list in document order: a declaration as it is, a reference
///      as a new prerequisite merged with the one declaration of that id among the
///      feature's DUs (the reference's type, reason and description where it has them,
///      the declaration's checks); an unresolved or ambiguous reference is logged and
///      contributes nothing;
///   2. then the prerequisites the feature's DUs declare and the feature does not
///      reference, DU by DU in identifier order, each DU's in document order.
void CollectFeaturePrerequisites(const boost::shared_ptr<InstallModel::IFeature>& feature,
                                 const FeatureToPrereqDUsMap& featureToPrereqDUs,
                                 FeaturePrereqMap& featurePrereqs,
                                 const boost::shared_ptr<InstallModel::IDUIndex>& duIndex);

/// Both of the above over the whole tree, with a private feature-to-DUs map.
void BuildFeaturePrerequisites(const boost::shared_ptr<InstallModel::IFeature>& root,
                               FeaturePrereqMap& featurePrereqs,
                               const boost::shared_ptr<InstallModel::IDUIndex>& duIndex);
