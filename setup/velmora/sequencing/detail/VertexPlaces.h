// Where the vertices of a DU dependency graph stand in its list, found without a search:
// what the update calculation's walk over the graph reads at every vertex it reaches.
// Private to the sequencing layer.
#pragma once

#include "velmora/sequencing/Graph.h"
#include "velmora/sequencing/detail/DependencyNodes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace SequencingDetail
{
/// The places of the vertices in the list of a graph built from dependency nodes
/// (BuildDependencyGraph), as a search of the list by vertex or by name answers them. By
/// vertex through its component number where each vertex is a component of its own (a
/// graph without cycles: the vertex at place i is component i + 1), through a table
/// otherwise; by name through the nodes, which rise in the identifier order, each node's
/// vertex known by the vertex's name index. Made once per graph, so a walk never parses a
/// name. Holds the list and the nodes by reference: the graph, which keeps both, must
/// outlive it. Not changed once made.
class VertexPlaces
{
  public:
    static constexpr std::size_t None = static_cast<std::size_t>(-1);

    /// vertices: the graph's list; nodes: the list it was built from. A vertex whose name
    /// is not its node's identifier text in place fails an assertion.
    VertexPlaces(const Graph::VertexList& vertices, const std::vector<DependencyNode>& nodes);

    std::size_t Size() const
    {
        return m_vertices->size();
    }
    /// The place of the vertex of that name; None when none has it.
    std::size_t Find(const std::wstring& name) const;
    /// The place of a vertex of the graph.
    std::size_t PlaceOf(const Vertex* vertex) const
    {
        return m_byComponent ? static_cast<std::size_t>(vertex->GetComponent() - 1)
                             : m_placeByVertex.at(vertex);
    }
    const Vertex* VertexAt(std::size_t place) const
    {
        return (*m_vertices)[place].get();
    }
    /// The identifier of the vertex at the place: its node's, which the graph keeps.
    const ResolvedID& IdAt(std::size_t place) const
    {
        return (*m_nodes)[VertexAt(place)->GetNameIndex()].id;
    }

  private:
    const Graph::VertexList* m_vertices;
    /// The graph's nodes, in the identifier order of their names, each name once.
    const std::vector<DependencyNode>* m_nodes;
    /// The place of the vertex of each node.
    std::vector<std::uint32_t> m_placeByNode;
    bool m_byComponent = true;
    std::unordered_map<const Vertex*, std::size_t> m_placeByVertex;
};
} // namespace SequencingDetail
