// The difference between a current and a target install state, as the install
// calculator of the install-states layer computes it.
#pragma once

#include "model/QualifiedInstanceId.h"
#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <vector>

/// Immutable lists; each getter returns the delta's own list. The install-states layer
/// appends its further getters (install entries, entry DU links, referenced DUs) after
/// these four, keeping this slot order. No virtual destructor: the delta is destroyed
/// through the shared pointer made with its concrete class.
class IInstallDelta
{
  public:
    virtual boost::shared_ptr<std::vector<RevisionedID>> GetDUsToInstall() const = 0;
    virtual boost::shared_ptr<std::vector<RevisionedID>> GetDUsToUninstall() const = 0;
    virtual boost::shared_ptr<std::vector<QualifiedInstanceId>> GetAddedInstanceIds() const = 0;
    virtual boost::shared_ptr<std::vector<QualifiedInstanceId>> GetRemovedInstanceIds() const = 0;

  protected:
    ~IInstallDelta() = default;
};
