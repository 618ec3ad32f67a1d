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
/// virtual destructor here). A child never keeps its parent alive.
class IFeatureInfo
{
  public:
    virtual boost::shared_ptr<std::wstring> getId() const = 0;
    virtual boost::shared_ptr<std::wstring> getName() const = 0;
    virtual boost::shared_ptr<std::wstring> getDescription() const = 0;
    /// Null for the root.
    virtual boost::shared_ptr<IFeatureInfo> getParent() const = 0;
    /// Created on the first call and kept: later calls give the same nodes.
    virtual boost::shared_ptr<std::vector<boost::shared_ptr<IFeatureInfo>>> getChildren() = 0;
    virtual bool isEnabled() const = 0;
    virtual InstalledState getInstalledState() const = 0;
    virtual InstallingState getInstallingState(bool considerPrerequisites) const = 0;
    virtual void setInstallingState(InstallingState state) = 0;
    /// 0 collapse, 1 expand, 2 hidden.
    virtual std::int32_t getDisplay() const = 0;
    /// 1 install, 0 notInstalled.
    virtual std::int32_t getDefaultState() const = 0;
    /// Null for a feature without an instance.
    virtual boost::shared_ptr<IInstance> getInstance() const = 0;

  protected:
    ~IFeatureInfo() = default;
};
