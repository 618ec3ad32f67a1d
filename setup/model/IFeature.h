// One node of a product's feature tree, read-only.
#pragma once

#include "InstallModelImpl/IPrerequisite.h"
#include "model/IInstance.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace InstallModel
{
/// Held by shared pointers made with the concrete class, which destroys it (no virtual
/// destructor here). Patch products implement it again.
class IFeature
{
  public:
    typedef std::vector<boost::shared_ptr<IFeature>> FeatureList;
    typedef std::vector<boost::shared_ptr<IPrerequisite>> PrerequisiteList;

    virtual std::wstring getId() const = 0;
    /// A UI text that may hold string ids.
    virtual std::wstring getName() const = 0;
    virtual std::wstring getDescription() const = 0;
    /// 0 collapse, 1 expand, 2 hidden.
    virtual std::int32_t getDisplay() const = 0;
    /// 1 install, 0 notInstalled.
    virtual std::int32_t getDefaultState() const = 0;
    /// The feature's own list of sub-features; empty for a leaf, never null.
    virtual boost::shared_ptr<FeatureList> getChildFeatures() const = 0;
    /// Null for a feature without an instance (every inner feature).
    virtual boost::shared_ptr<IInstance> getInstance() const = 0;
    virtual boost::shared_ptr<PrerequisiteList> getPrerequisites() const = 0;

  protected:
    ~IFeature() = default;
};
} // namespace InstallModel
