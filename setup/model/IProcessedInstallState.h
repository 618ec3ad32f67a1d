// An install state resolved to one revision per DU, with the models of those DUs.
#pragma once

#include "model/IInstallState.h"
#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <set>

namespace InstallModel
{
class IDUIndex;
}

/// An IInstallState whose DU dependencies are all resolved: it holds exactly one
/// revision of each DU and an index over their models. The six queries of
/// IInstallState come first; the destructor and the two queries below follow them.
///
/// Unlike IInstallState it has a virtual destructor, so a processed state may be
/// destroyed through this interface. Every query is const.
class IProcessedInstallState : public IInstallState
{
  public:
    virtual ~IProcessedInstallState()
    {
    }

    /// Every DU revision of the state, in the identifier order: a new copy for each
    /// call, which the caller may change.
    virtual boost::shared_ptr<std::set<RevisionedID>> GetRevisionedDUIds() const = 0;
    /// The index over the DU models of those revisions: the same index at every call,
    /// shared, never copied.
    virtual boost::shared_ptr<InstallModel::IDUIndex> GetDUIndex() const = 0;
};
