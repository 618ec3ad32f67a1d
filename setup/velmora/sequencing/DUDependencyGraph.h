// The dependency graph of an install state's DUs, on which the sequencer orders them and
// finds their cycles.
#pragma once

#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <set>

class Graph;

namespace InstallModel
{
class IDUIndex;
}

namespace DUSequencer
{
/// The dependency graph of the DUs that the index holds (in component form, see
/// Graph::StronglyConnectedComponents): named by ResolvedID texts, an edge from each DU
/// to the DUs that depend on it, its vertices in dependency order. A required DU counts
/// in every variant the depending DU's object model may stand for that is among the ids.
boost::shared_ptr<Graph> BuildDUDependencyGraph(const boost::shared_ptr<std::set<RevisionedID>>& duIds,
                                                const boost::shared_ptr<InstallModel::IDUIndex>& duIndex);
} // namespace DUSequencer
