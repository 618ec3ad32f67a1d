// The vertices of a DU dependency graph as the sequencer lists them, and the graph built
// from them: shared by the graph of a state and the update calculation, which compares two
// states' lists before it builds a second graph. Private to the sequencing layer.
#pragma once

#include "setuplib/DUID.h"
#include "setuplib/ObjectModel.h"

#include <boost/shared_ptr.hpp>
#include <set>
#include <vector>

class Graph;

namespace InstallModel
{
class IDeploymentUnit;
class IDUIndex;
} // namespace InstallModel

namespace SequencingDetail
{
/// A vertex of a dependency graph: its name's ResolvedID and the DU whose requirements
/// give its edges (the index keeps it alive), with the DU's object model, which gives the
/// variants a requirement may stand for.
struct DependencyNode
{
    ResolvedID id;
    const InstallModel::IDeploymentUnit* du;
    ObjectModel::ObjectModel objectModel;
};

/// The vertices of the DUs' dependency graph: one per ResolvedID that has a DU, in the
/// identifier order; of several revisions the last one's requirements count. Where known
/// holds the index's answer for the first ids, in order, the index is asked only for the
/// rest.
std::vector<DependencyNode> CollectDependencyNodes(
    const std::set<RevisionedID>& duIds, const InstallModel::IDUIndex& duIndex,
    const std::vector<const InstallModel::IDeploymentUnit*>& known = {});
/// The dependency graph of those vertices (see BuildDUDependencyGraph). The graph keeps the
/// list: its vertices are named by the nodes' identifier texts in place.
boost::shared_ptr<Graph> BuildDependencyGraph(const boost::shared_ptr<std::vector<DependencyNode>>& nodes);
/// True when both lists of vertices certainly give the same graph: the same names, and
/// each vertex's DU the same or of the same object model with the same requirements in
/// the same order. False on anything else, an empty requirement included (building a
/// graph reports it).
bool SameDependencyEdges(const std::vector<DependencyNode>& first, const std::vector<DependencyNode>& second);
/// SameDependencyEdges(first, CollectDependencyNodes(duIds, duIndex)). Where the ids' DUs
/// name first's vertices one by one, the DUs are compared as the ids are read and no list
/// is made; otherwise second gets that list.
bool SameDependencyEdges(const std::vector<DependencyNode>& first, const std::set<RevisionedID>& duIds,
                         const InstallModel::IDUIndex& duIndex, std::vector<DependencyNode>& second);
} // namespace SequencingDetail
