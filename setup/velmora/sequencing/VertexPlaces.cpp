#include "velmora/sequencing/detail/VertexPlaces.h"

#include "setuplib/Assert.h"
#include "setuplib/DUID.h"

#include <algorithm>
#include <limits>

namespace SequencingDetail
{
VertexPlaces::VertexPlaces(const Graph::VertexList& vertices, const std::vector<DependencyNode>& nodes)
    : m_vertices(&vertices), m_nodes(&nodes), m_placeByNode(nodes.size())
{
    VELMORA_ASSERT(vertices.size() == nodes.size() &&
                   nodes.size() < std::numeric_limits<std::uint32_t>::max());
    for (std::size_t place = 0; place < vertices.size(); ++place)
    {
        const Vertex& vertex = *vertices[place];
        m_byComponent = m_byComponent && vertex.GetComponent() == static_cast<int>(place + 1);
        // A vertex's name is its node's identifier text in place.
        const std::size_t node = vertex.GetNameIndex();
        const std::wstring& name = vertex.GetName();
        VELMORA_ASSERT_MSG(node < nodes.size() && &nodes[node].id.Text() == &name,
                           L"Not a vertex of the nodes' graph: " + name);
        m_placeByNode[node] = static_cast<std::uint32_t>(place);
    }
    if (!m_byComponent)
        for (std::size_t place = 0; place < vertices.size(); ++place)
            m_placeByVertex.emplace(vertices[place].get(), place);
}

std::size_t VertexPlaces::Find(const std::wstring& name) const
{
    // The nodes rise in the identifier order, no two equal in it, so at most the first
    // node not below the name can have it; a walk finds few names.
    const auto node = std::lower_bound(
        m_nodes->begin(), m_nodes->end(), name,
        [](const DependencyNode& a, const std::wstring& b) { return CompareIdStrings(a.id.Text(), b) < 0; });
    if (node == m_nodes->end() || node->id.Text() != name)
        return None;
    return m_placeByNode[static_cast<std::size_t>(node - m_nodes->begin())];
}
} // namespace SequencingDetail
