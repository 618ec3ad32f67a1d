// The feature selection: one node per feature of the product's feature tree, each
// answering what is installed and what is to happen to its feature.
#pragma once

#include "model/IFeature.h"
#include "model/IFeatureInfo.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class IFeatureInfoFromEngineProvider;
class IFeatureStateTracker;

/// The display code of a feature that is not shown to the user (IFeatureInfo::GetDisplay).
constexpr std::int32_t FeatureDisplayHidden = 2;
/// The default state of a feature that is installed unless the user deselects it
/// (IFeatureInfo::GetDefaultState).
constexpr std::int32_t FeatureDefaultStateInstall = 1;

/// Mirrors one node of the model's feature tree. All nodes of a tree share one state
/// tracker and one prerequisite source, and take both flags from the root:
/// - applyDefaultStates: each node, when created, stores Install in the tracker when its
///   feature installs by default, else NoChange (replacing what another node of the same
///   id stored);
/// - logStateChanges: SetInstallingState and refused changes are logged at Info.
///
/// Ownership: a parent owns its children, which are created on the first GetChildren
/// (or state setting) and kept; a child holds its parent weakly, so a tree lives as long
/// as its root is held, and a node kept after its root is released has no parent.
/// Nodes are always made through shared pointers (CreateRootFeatureInfo, or a parent
/// building its children). Used by one thread at a time.
///
/// A node is disabled when the prerequisites of its feature or of any ancestor did not
/// pass; state setting leaves a disabled node's stored state as it is.
class FeatureInfo final : public IFeatureInfo, public boost::enable_shared_from_this<FeatureInfo>
{
  public:
    /// feature, tracker and prereqSource must not be null; parent is null for a root.
    FeatureInfo(const boost::shared_ptr<InstallModel::IFeature>& feature,
                const boost::shared_ptr<FeatureInfo>& parent,
                const boost::shared_ptr<IFeatureStateTracker>& tracker,
                const boost::shared_ptr<IFeatureInfoFromEngineProvider>& prereqSource,
                bool applyDefaultStates, bool logStateChanges);

    boost::shared_ptr<std::wstring> GetId() const override;
    boost::shared_ptr<std::wstring> GetName() const override;
    boost::shared_ptr<std::wstring> GetDescription() const override;
    boost::shared_ptr<IFeatureInfo> GetParent() const override;
    boost::shared_ptr<FeatureInfoList> GetChildren() override;
    bool PrereqsPassed() const override;
    InstalledState GetInstalledState() const override;
    InstallingState GetInstallingState(bool checkPrereqs) const override;
    /// Logs "Changing state of feature <id> to: <state>" when logging is on. Each node
    /// reached adjusts the state to what is installed (Install on an installed feature,
    /// Uninstall or Repair on an absent one, read NoChange). The state goes to the whole
    /// subtree; Install also goes up to each ancestor (not to the ancestor's other
    /// children) and, at each ancestor, to the hidden children that install by default,
    /// with their subtrees.
    void SetInstallingState(InstallingState state) override;
    std::int32_t GetDisplay() const override;
    std::int32_t GetDefaultState() const override;
    boost::shared_ptr<IInstance> GetInstance() const override;

  private:
    /// Feature id -> FeaturePrereqsPassed(id, false), asked once per id and state setting.
    typedef std::map<std::wstring, bool> PrereqCache;

    const std::vector<boost::shared_ptr<FeatureInfo>>& Children();
    bool OwnPrereqsPassed(PrereqCache& cache) const;
    bool IsDisabled(PrereqCache& cache) const;
    /// Stores the adjusted state unless disabled, then passes the requested state on:
    /// down the subtree with descend, else (Install only) up to the parent and down to
    /// the hidden install-by-default children.
    void ApplyState(InstallingState requested, bool descend, bool disabled, PrereqCache& cache);

    const std::wstring m_id;
    const bool m_applyDefaultStates;
    const bool m_logStateChanges;
    const boost::shared_ptr<InstallModel::IFeature> m_feature;
    const boost::weak_ptr<FeatureInfo> m_parent;
    /// Null until first needed.
    boost::shared_ptr<std::vector<boost::shared_ptr<FeatureInfo>>> m_children;
    const boost::shared_ptr<IFeatureStateTracker> m_tracker;
    const boost::shared_ptr<IFeatureInfoFromEngineProvider> m_prereqSource;
};

/// The root of a new feature-selection tree over the model's root feature, with a new
/// FeatureStateTracker holding a copy of the installed ids. None of the pointers may be
/// null (a fatal assertion).
boost::shared_ptr<FeatureInfo> CreateRootFeatureInfo(
    const boost::shared_ptr<InstallModel::IFeature>& rootFeature,
    const boost::shared_ptr<std::set<std::wstring>>& installedFeatureIds,
    const boost::shared_ptr<IFeatureInfoFromEngineProvider>& prereqSource, bool applyDefaultStates,
    bool logStateChanges);
