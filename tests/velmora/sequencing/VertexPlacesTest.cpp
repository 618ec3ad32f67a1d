// The places of a dependency graph's vertices, held to what a search of the graph's list
// answers, on generated graphs with and without cycles.
#include "velmora/sequencing/detail/VertexPlaces.h"

#include "setuplib/StringConversion.h"
#include "support/platform/AssertDeath.h"

#include <boost/make_shared.hpp>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace velmora_test_vertex_places
{
namespace
{
using SequencingDetail::DependencyNode;
using SequencingDetail::VertexPlaces;

/// Nodes named by generated identifiers, in the identifier order, each once in it; letters
/// the order folds (A-Z) included, so that it differs from the texts' plain order.
boost::shared_ptr<std::vector<DependencyNode>> GenerateNodes(std::mt19937& random, std::size_t count)
{
    const std::wstring alphabet = L"aAbBz_";
    std::set<ResolvedID> ids;
    while (ids.size() < count)
    {
        std::wstring core;
        for (std::size_t length = 1 + random() % 5; length > 0; --length)
            core += alphabet[random() % alphabet.size()];
        ids.insert(ResolvedID(core + L"-1.0-core-nu"));
    }
    const auto nodes = boost::make_shared<std::vector<DependencyNode>>();
    for (const ResolvedID& id : ids)
        nodes->push_back(DependencyNode{id, nullptr, ObjectModel::nu});
    return nodes;
}

/// The component graph of the nodes with random edges: with cycles or, where each edge
/// runs to a later node, without.
boost::shared_ptr<Graph> GenerateGraph(std::mt19937& random,
                                       const boost::shared_ptr<std::vector<DependencyNode>>& nodes,
                                       bool cycles)
{
    const std::size_t count = nodes->size();
    std::vector<const std::wstring*> names;
    std::vector<std::size_t> starts{0};
    std::vector<std::size_t> targets;
    for (std::size_t i = 0; i < count; ++i)
    {
        names.push_back(&(*nodes)[i].id.Text());
        for (std::size_t edges = random() % 3; edges > 0; --edges)
        {
            if (cycles)
                targets.push_back(random() % count);
            else if (i + 1 < count)
                targets.push_back(i + 1 + random() % (count - i - 1));
        }
        starts.push_back(targets.size());
    }
    return Graph::ComponentGraph(nodes, names, starts, targets);
}

/// The place of the vertex in the list by a search; None when it is not there.
std::size_t SearchedPlace(const Graph::VertexList& vertices, const Vertex* vertex)
{
    for (std::size_t place = 0; place < vertices.size(); ++place)
        if (vertices[place].get() == vertex)
            return place;
    return VertexPlaces::None;
}

/// The place of the vertex of that name in the list by a search; None when none has it.
std::size_t SearchedPlace(const Graph::VertexList& vertices, const std::wstring& name)
{
    for (std::size_t place = 0; place < vertices.size(); ++place)
        if (vertices[place]->GetName() == name)
            return place;
    return VertexPlaces::None;
}

TEST(VertexPlaces, AnswersAsASearchOfTheGraphsList)
{
    std::mt19937 random(20261217);
    for (const bool cycles : {false, true})
        for (const std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(40), std::size_t(300)})
        {
            SCOPED_TRACE(std::string(cycles ? "with" : "without") +
                         " cycles, vertices: " + std::to_string(count));
            const boost::shared_ptr<std::vector<DependencyNode>> nodes = GenerateNodes(random, count);
            const boost::shared_ptr<Graph> graph = GenerateGraph(random, nodes, cycles);
            const Graph::VertexList& vertices = *graph->GetVertices();

            const VertexPlaces places(vertices, *nodes);

            ASSERT_EQ(vertices.size(), places.Size());
            for (std::size_t place = 0; place < vertices.size(); ++place)
            {
                const Vertex* const vertex = vertices[place].get();
                EXPECT_EQ(vertex, places.VertexAt(place));
                EXPECT_EQ(SearchedPlace(vertices, vertex), places.PlaceOf(vertex));
                EXPECT_EQ(&vertex->GetName(), &places.IdAt(place).Text()) << "the node's own identifier";
                EXPECT_EQ(SearchedPlace(vertices, vertex->GetName()), places.Find(vertex->GetName()));
            }
            // Names of no vertex: other identifiers, and the vertices' names in other letter
            // cases, which the identifier order holds equal to them.
            std::vector<std::wstring> others = {L"", L"zzzzzz-1.0-core-nu", L"-1.0-core-nu"};
            const boost::shared_ptr<std::vector<DependencyNode>> otherNodes = GenerateNodes(random, 30);
            for (const DependencyNode& node : *otherNodes)
                others.push_back(node.id.Text());
            for (const DependencyNode& node : *nodes)
            {
                std::wstring swapped = node.id.Text();
                for (wchar_t& c : swapped)
                    c = c == L'a' ? L'A' : c == L'A' ? L'a' : c;
                others.push_back(swapped);
            }
            for (const std::wstring& name : others)
                EXPECT_EQ(SearchedPlace(vertices, name), places.Find(name)) << ToUtf8String(name);
        }
}

TEST(VertexPlaces, RefusesAGraphBuiltFromOtherNodes)
{
    std::mt19937 random(7);
    const boost::shared_ptr<std::vector<DependencyNode>> nodes = GenerateNodes(random, 3);
    const boost::shared_ptr<Graph> graph = GenerateGraph(random, nodes, false);
    // The same names, held by another list.
    const std::vector<DependencyNode> copies = *nodes;
    const std::wstring first = graph->GetVertices()->front()->GetName();

    EXPECT_VELMORA_ASSERT_MSG(static_cast<void>(VertexPlaces(*graph->GetVertices(), copies)),
                              "node < nodes.size() && &nodes[node].id.Text() == &name",
                              "Not a vertex of the nodes' graph: " + ToUtf8String(first));
}
} // namespace
} // namespace velmora_test_vertex_places
