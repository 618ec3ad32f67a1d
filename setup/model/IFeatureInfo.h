// One node of a feature-selection tree: a model feature with its installed and
// installing state. Implemented by the install-states layer.
#pragma once

#include "model/IInstance.h"
#include "model/InstallStateTypes.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>
#include <vector>

/// Held by shared pointers made with the concrete class, which destroys it (no
/// virtual destructor here). A parent owns its children; a child never keeps its
/// parent alive.
class IFeatureInfo
{
  public:
    typedef std::vector<boost::shared_ptr<IFeatureInfo>> FeatureInfoList;

    virtual boost::shared_ptr<std::wstring> GetId() const = 0;
    virtual boost::shared_ptr<std::wstring> GetName() const = 0;
    virtual boost::shared_ptr<std::wstring> GetDescription() const = 0;
    /// Null for the root, and for a node whose parent is no longer held by anyone.
    virtual boost::shared_ptr<IFeatureInfo> GetParent() const = 0;
    /// A new list of the child nodes, in the model's child order. The nodes are created
    /// on the first call and kept: later calls give the same nodes.
    virtual boost::shared_ptr<FeatureInfoList> GetChildren() = 0;
    /// Whether the prerequisites of this feature and of every ancestor passed.
    virtual bool PrereqsPassed() const = 0;
    virtual InstalledState GetInstalledState() const = 0;
    /// The stored state, NoChange when none is stored; also NoChange when checkPrereqs is
    /// set and PrereqsPassed is false.
    virtual InstallingState GetInstallingState(bool checkPrereqs) const = 0;
    /// Sets the state of this node and its subtree, each node adjusting it to what is
    /// installed; Install also reaches the ancestors.
    virtual void SetInstallingState(InstallingState state) = 0;
    /// 0 collapse, 1 expand, 2 hidden.
    virtual std::int32_t GetDisplay() const = 0;
    /// 1 install, 0 notInstalled.
    virtual std::int32_t GetDefaultState() const = 0;
    /// Null for a feature without an instance.
    virtual boost::shared_ptr<IInstance> GetInstance() const = 0;

  protected:
    ~IFeatureInfo() = default;
};
