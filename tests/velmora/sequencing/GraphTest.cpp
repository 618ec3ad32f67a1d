/*
 * Builds small dependency graphs and compares them with results worked out by hand, mostly as
 * vertex texts holding component number, finish time, name and children. An edge of a built graph
 * leads from a vertex to what it depends on; Transpose turns the edges round.
 * StronglyConnectedComponents numbers the source's vertices by finish time and returns a separate
 * graph with turned edges and dependencies first, which the cycle, component and reachability
 * checks then read. Component numbers in the texts start at 1, while GetComponent takes an index
 * from 0.
 */
#include "velmora/sequencing/Graph.h"

#include "setuplib/StringConversion.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <utility>
#include <vector>

namespace velmora_test_graph
{
namespace
{
/// (name, dependency names) per builder, in order.
typedef std::vector<std::pair<std::wstring, std::vector<std::wstring>>> Builders;

// The vertex list follows the builder order until a pass sorts it, so tests may index a fresh
// graph by builder position. Names without a builder may appear as dependencies.
boost::shared_ptr<Graph> MakeGraph(const Builders& builders)
{
    const boost::shared_ptr<VertexBuilderList> list = boost::make_shared<VertexBuilderList>();
    for (const auto& builder : builders)
        list->push_back(boost::make_shared<VertexBuilder>(builder.first, builder.second));
    return boost::make_shared<Graph>(list);
}

// The order of the texts is that of the vertex list, so comparing them checks the sorting as well
// as the numbers and edges.
std::vector<std::wstring> Texts(const Graph& graph)
{
    std::vector<std::wstring> texts;
    for (const boost::shared_ptr<Vertex>& vertex : *graph.GetVertices())
        texts.push_back(vertex->ToString());
    return texts;
}

std::vector<std::wstring> ChildNames(const Vertex& vertex)
{
    std::vector<std::wstring> names;
    for (const Vertex* child : vertex.GetChildren())
        names.push_back(child->GetName());
    return names;
}

/// Runs the work on a thread whose stack is far smaller than the usual 8 MiB.
void RunOnSmallStack(const std::function<void()>& work)
{
    // The ASSERT macros return from this helper alone, so a caller continues after a failure here
    // and must check that the work left its results.
    pthread_attr_t attributes;
    ASSERT_EQ(0, pthread_attr_init(&attributes));
    ASSERT_EQ(0, pthread_attr_setstacksize(&attributes, 256 * 1024));
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer pthread_create wants; the
    // work therefore travels through the void pointer. The const_cast only fits that parameter
    // type, as the cast inside restores the const.
    const auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(0, pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)));
    pthread_attr_destroy(&attributes);
    // The join keeps the caller's function object alive for as long as the thread uses it, and
    // makes what the work wrote visible to the caller.
    ASSERT_EQ(0, pthread_join(thread, nullptr));
}

// Labels a failing row with its input as given, before any sorting: a on c and b, in that order,
// reads "a->(c b ) ".
std::string Trace(const Builders& builders)
{
    std::string text;
    for (const auto& builder : builders)
    {
        text += ToUtf8String(builder.first) + "->(";
        for (const std::wstring& name : builder.second)
            text += ToUtf8String(name) + " ";
        text += ") ";
    }
    return text;
}
} // namespace

TEST(VertexBuilder, SortsDependencyNamesCaseSensitivelyAndDropsRepeats)
{
    const VertexBuilder builder(L"x", {L"b", L"a", L"B", L"b", L"a"});
    // Upper case sorts first because the comparison goes by character code: B is 66, a is 97, b is
    // 98. The five names given leave three.
    EXPECT_EQ((std::vector<std::wstring>{L"B", L"a", L"b"}), builder.dependencyNames);
}

TEST(Graph, ComponentGraphOrdersEveryVertexAfterItsDependencies)
{
    // None of these rows may hold a cycle: the loop below expects one component per vertex.
    struct Case
    {
        Builders builders;
        std::vector<std::wstring> expected; // ToString of each vertex of the component graph, in order
    };
    const Case cases[] = {
        {{}, {}},
        {{{L"a", {L"b"}}, {L"b", {}}}, {L"1 1 b {a}", L"2 2 a {}"}},
        {{{L"a", {L"b"}}, {L"b", {}}, {L"c", {}}}, {L"1 1 b {a}", L"2 2 a {}", L"3 3 c {}"}},
        // The diamond: d finishes first, then b and c in a's sorted dependency order.
        {{{L"a", {L"c", L"b"}}, {L"b", {L"d"}}, {L"c", {L"d"}}, {L"d", {}}},
         {L"1 1 d {b, c}", L"2 2 b {a}", L"3 3 c {a}", L"4 4 a {}"}},
        // Unrelated vertices keep the builder order.
        {{{L"c", {}}, {L"b", {}}, {L"a", {}}}, {L"1 1 c {}", L"2 2 b {}", L"3 3 a {}"}},
        // Dependencies are followed in sorted name order, not as given.
        {{{L"z", {L"y", L"x"}}, {L"y", {}}, {L"x", {}}}, {L"1 1 x {z}", L"2 2 y {z}", L"3 3 z {}"}},
        // A child list of the result is in ascending finish time of its members.
        {{{L"m", {L"q"}}, {L"p", {L"q"}}, {L"q", {}}, {L"a", {L"q"}}},
         {L"1 1 q {m, p, a}", L"2 2 m {}", L"3 3 p {}", L"4 4 a {}"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Trace(c.builders));
        // The source graph is a temporary that dies at the end of this statement, so the component
        // graph must own whatever the checks below read.
        const boost::shared_ptr<Graph> components = MakeGraph(c.builders)->StronglyConnectedComponents();
        EXPECT_EQ(c.expected, Texts(*components));
        EXPECT_FALSE(components->hasCycles());
        for (std::size_t i = 0; i < c.expected.size(); ++i)
        {
            // With one vertex per component, the component at index i covers the half-open range
            // from i to i + 1. For the diamond these are 0 to 1 up to 3 to 4, while the texts
            // number the same components 1 to 4.
            const boost::shared_ptr<Component> component = components->GetComponent(i);
            EXPECT_EQ(static_cast<int>(i), component->first);
            EXPECT_EQ(static_cast<int>(i) + 1, component->end);
            EXPECT_FALSE(component->isCycle);
        }
    }
}

TEST(Graph, StronglyConnectedComponentsLeavesFinishOrderOnItsSource)
{
    const boost::shared_ptr<Graph> graph = MakeGraph({{L"a", {L"b"}}, {L"b", {}}, {L"c", {}}});
    // The result is dropped on purpose, as the side effect on the source is what counts here. The
    // walk from a finishes b first, so the list a, b, c becomes b, a, c; component numbers stay 0
    // on the source.
    graph->StronglyConnectedComponents();
    // Ascending finish time; the edges of the source keep their direction.
    EXPECT_EQ((std::vector<std::wstring>{L"0 1 b {}", L"0 2 a {b}", L"0 3 c {}"}), Texts(*graph));
}

TEST(Graph, CyclesAreFoundAndOnlyComponentsOfSeveralVerticesAreLogged)
{
    struct Case
    {
        const char* name;
        Builders builders;
        bool hasCycles;
        std::vector<std::wstring> lines; // after the heading line
    };
    // Within a cycle the vertex that finished last comes first: from a the walk reaches b, b
    // finishes at 1 and a at 2, so the line names a before b. A self-edge counts as a cycle but
    // gets no line, since its component has a single vertex.
    const Case cases[] = {
        {"empty", {}, false, {}},
        {"self-edge", {{L"a", {L"a"}}}, true, {}},
        {"two-cycle", {{L"a", {L"b"}}, {L"b", {L"a"}}}, true, {L"Cycle: 1 2 a {b}, 1 1 b {a}"}},
        {"cycle with a depender",
         {{L"a", {L"b"}}, {L"b", {L"a"}}, {L"x", {L"a"}}},
         true,
         {L"Cycle: 1 2 a {b, x}, 1 1 b {a}"}},
        {"two cycles",
         {{L"a", {L"b"}}, {L"b", {L"a"}}, {L"c", {L"d"}}, {L"d", {L"c"}}},
         true,
         {L"Cycle: 1 2 a {b}, 1 1 b {a}", L"Cycle: 2 4 c {d}, 2 3 d {c}"}},
        {"no cycle", {{L"a", {L"b"}}, {L"b", {}}}, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const boost::shared_ptr<Graph> components = MakeGraph(c.builders)->StronglyConnectedComponents();
        EXPECT_EQ(c.hasCycles, components->hasCycles());
        // Created after the components are built and before LogCycles, so the counts below concern
        // the logging call.
        testsupport::LogCapture log;
        LogCycles(components);
        // The heading is expected in each row, the empty and acyclic graphs included: LogCycles
        // writes it without regard to hasCycles, so a caller wanting silence has to ask hasCycles
        // first.
        std::vector<std::wstring> expected{L"Cycles found in dependency graph."};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(expected, log.Lines(InstallLog::ErrorLevel));
        // Equal totals show that nothing was logged at another level.
        EXPECT_EQ(expected.size(), log.Lines().size());
    }
}

TEST(Graph, CycleComponentsSpanTheirWholeRun)
{
    // Finish times are b 1, a 2, s 3 and x 4. The pair fills positions 0 and 1, s position 2 and x
    // position 3, which gives three components over four vertices.
    const boost::shared_ptr<Graph> components =
        MakeGraph({{L"a", {L"b"}}, {L"b", {L"a"}}, {L"s", {L"s"}}, {L"x", {L"a"}}})
            ->StronglyConnectedComponents();
    ASSERT_EQ(4u, components->GetVertices()->size());
    const boost::shared_ptr<Component> pair = components->GetComponent(0);
    EXPECT_EQ(0, pair->first);
    EXPECT_EQ(2, pair->end);
    EXPECT_TRUE(pair->isCycle);
    const boost::shared_ptr<Component> self = components->GetComponent(1);
    EXPECT_EQ(1, self->end - self->first);
    // The bounds of a component are positions in the vertex list of the same graph, here 2 for s.
    EXPECT_EQ(L"s", (*components->GetVertices())[self->first]->GetName());
    EXPECT_TRUE(self->isCycle);
    // Depending on a cycle does not make x part of one.
    EXPECT_FALSE(components->GetComponent(2)->isCycle);
}

TEST(Graph, UnknownAndRepeatedDependencyNamesAddOneEdgeEach)
{
    // The unknown name "ghost" adds no edge and no vertex, and the repeated b is dropped when the
    // builder sorts its names, so a ends with the single child b.
    const boost::shared_ptr<Graph> graph = MakeGraph({{L"a", {L"b", L"ghost", L"b"}}, {L"b", {}}});
    const Graph::VertexList& vertices = *graph->GetVertices();
    ASSERT_EQ(2u, vertices.size());
    EXPECT_EQ(std::vector<std::wstring>{L"b"}, ChildNames(*vertices[0]));
    EXPECT_TRUE(vertices[1]->GetChildren().empty());
}

TEST(Graph, RepeatedBuilderNamesLeaveEveryVertexWithAList)
{
    // Edges lead to the last vertex of a name, which takes the last builder's
    // dependencies; the earlier one keeps an empty list and the passes still run.
    const boost::shared_ptr<Graph> graph =
        MakeGraph({{L"a", {L"x"}}, {L"a", {L"y"}}, {L"x", {}}, {L"y", {}}, {L"z", {L"a"}}});
    const Graph::VertexList& vertices = *graph->GetVertices();
    ASSERT_EQ(5u, vertices.size());
    EXPECT_TRUE(vertices[0]->GetChildren().empty());
    EXPECT_EQ(std::vector<std::wstring>{L"y"}, ChildNames(*vertices[1]));
    ASSERT_EQ(1u, vertices[4]->GetChildren().size());
    // Both vertices are named a, so only the address tells which of them the edge reaches.
    EXPECT_EQ(vertices[1].get(), vertices[4]->GetChildren().front());

    const boost::shared_ptr<Graph> components = graph->StronglyConnectedComponents();
    // The first a has no edges and finishes at 1. The second leads to y, so y finishes at 2 and
    // that a at 3; x follows at 4, and z comes last because its dependency is already done.
    EXPECT_EQ((std::vector<std::wstring>{L"1 1 a {}", L"2 2 y {a}", L"3 3 a {z}", L"4 4 x {}", L"5 5 z {}"}),
              Texts(*components));
    EXPECT_FALSE(components->hasCycles());
}

TEST(Graph, ReachableNamesOnTheComponentGraphAreTheDependers)
{
    // Edges of the component graph run from a dependency to its dependers, so a walk from d climbs
    // through b and c to a. The start itself belongs to the result, which is why e yields just e.
    const boost::shared_ptr<Graph> components =
        MakeGraph({{L"a", {L"b", L"c"}}, {L"b", {L"d"}}, {L"c", {L"d"}}, {L"d", {}}, {L"e", {}}})
            ->StronglyConnectedComponents();
    struct Case
    {
        const wchar_t* name;
        std::set<std::wstring> expected;
    };
    const Case cases[] = {
        {L"d", {L"a", L"b", L"c", L"d"}},
        {L"b", {L"a", L"b"}},
        {L"a", {L"a"}},
        {L"e", {L"e"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ToUtf8String(c.name));
        const boost::shared_ptr<std::set<std::wstring>> names = components->CollectReachableNames(c.name);
        // An unknown name gives a null pointer and not an empty set, so the pointer is checked
        // before it is read.
        ASSERT_TRUE(names);
        EXPECT_EQ(c.expected, *names);
    }
    EXPECT_FALSE(components->CollectReachableNames(L"ghost"));
    EXPECT_FALSE(components->CollectReachableNames(L"D")) << "names compare exactly";
}

TEST(Graph, ReachableNamesVisitEachVertexOnce)
{
    // 40 layers of two vertices, each depending on both of the next layer: 2^40 paths
    // lead from the top to the bottom, so a walk that visits once per path never ends.
    Builders builders;
    const int layers = 40;
    for (int layer = 0; layer < layers; ++layer)
        for (const wchar_t* side : {L"l", L"r"})
        {
            std::vector<std::wstring> next;
            // The bottom layer has no next one and keeps an empty dependency list.
            if (layer + 1 < layers)
                next = {L"l" + std::to_wstring(layer + 1), L"r" + std::to_wstring(layer + 1)};
            builders.emplace_back(side + std::to_wstring(layer), next);
        }
    const boost::shared_ptr<Graph> graph = MakeGraph(builders);
    const boost::shared_ptr<std::set<std::wstring>> names = graph->CollectReachableNames(L"l0");
    ASSERT_TRUE(names);
    // This walk follows the source's own edges, from depender to dependency. It reaches both
    // vertices of each lower layer and l0 itself, but not r0, which nothing depends on: 2 * 40 - 1
    // = 79.
    EXPECT_EQ(2u * layers - 1, names->size());

    // A cycle, which the walk is not meant for, ends too.
    const boost::shared_ptr<std::set<std::wstring>> cycle =
        MakeGraph({{L"a", {L"b"}}, {L"b", {L"a"}}})->CollectReachableNames(L"a");
    ASSERT_TRUE(cycle);
    EXPECT_EQ((std::set<std::wstring>{L"a", L"b"}), *cycle);
}

TEST(Graph, LongChainsDoNotExhaustTheStack)
{
    // v0 depends on v1, v1 on v2, ...: one walk runs the whole chain deep. On a thread
    // with a 256 KiB stack, a walk taking even 16 bytes of stack per level would fail.
    const int length = 20000;
    Builders builders;
    builders.reserve(length);
    for (int i = 0; i < length; ++i)
        builders.emplace_back(L"v" + std::to_wstring(i),
                              i + 1 < length ? std::vector<std::wstring>{L"v" + std::to_wstring(i + 1)}
                                             : std::vector<std::wstring>{});
    const boost::shared_ptr<Graph> graph = MakeGraph(builders);
    boost::shared_ptr<Graph> components;
    boost::shared_ptr<std::set<std::wstring>> dependers;
    // Only the two walks run on the small stack; building the graph and the checks stay on the
    // test's own thread.
    RunOnSmallStack([&] {
        components = graph->StronglyConnectedComponents();
        // On the turned edges the end of the chain leads to all its dependers, so this second walk
        // is as deep as the first.
        dependers = components->CollectReachableNames(L"v" + std::to_wstring(length - 1));
    });

    // Catches a helper that gave up before the work ran, which would leave both pointers null.
    ASSERT_TRUE(components);
    const Graph::VertexList& vertices = *components->GetVertices();
    ASSERT_EQ(static_cast<std::size_t>(length), vertices.size());
    // The end of the chain depends on nothing, so it finishes first and leads the list, while v0
    // finishes last.
    EXPECT_EQ(L"v" + std::to_wstring(length - 1), vertices.front()->GetName());
    EXPECT_EQ(L"v0", vertices.back()->GetName());
    EXPECT_FALSE(components->hasCycles());
    ASSERT_TRUE(dependers);
    EXPECT_EQ(static_cast<std::size_t>(length), dependers->size());
}

TEST(Graph, TransposeMakesAnIndependentGraph)
{
    // Not const, because the test later drops the source to see what outlives it.
    boost::shared_ptr<Graph> graph = MakeGraph({{L"a", {L"b"}}, {L"b", {}}, {L"s", {L"s"}}});
    const boost::shared_ptr<Graph> transposed = graph->Transpose();
    // Both numbers are 0 as no pass has run yet, the vertices keep their order, and an edge of a
    // vertex to itself looks the same when turned.
    EXPECT_EQ((std::vector<std::wstring>{L"0 0 a {}", L"0 0 b {a}", L"0 0 s {s}"}), Texts(*transposed));

    // No vertex is shared, and every edge stays inside its own graph.
    const Graph::VertexList& source = *graph->GetVertices();
    // Refers into the transposed graph, so it stays usable after the source is reset; the
    // reference to the source's list does not.
    const Graph::VertexList& copy = *transposed->GetVertices();
    for (const boost::shared_ptr<Vertex>& vertex : copy)
    {
        for (const boost::shared_ptr<Vertex>& original : source)
            EXPECT_NE(original.get(), vertex.get());
        for (const Vertex* child : vertex->GetChildren())
        {
            bool inCopy = false;
            for (const boost::shared_ptr<Vertex>& member : copy)
                inCopy = inCopy || member.get() == child;
            EXPECT_TRUE(inCopy) << ToUtf8String(vertex->GetName());
        }
    }

    // Rewriting the source leaves the copy as it was, and the copy outlives it.
    graph->StronglyConnectedComponents();
    // The pass has sorted the source to b, a, s, so position 2 is still s. The weak pointers watch
    // the vertices without keeping them alive.
    const boost::weak_ptr<Vertex> selfLoop = source[2];
    const boost::weak_ptr<Vertex> copiedSelfLoop = copy[2];
    graph.reset();
    // Children are plain pointers, so the edge of s to itself holds no ownership that could keep
    // it from being freed.
    EXPECT_TRUE(selfLoop.expired()) << "a vertex with an edge to itself is freed with its graph";
    EXPECT_EQ((std::vector<std::wstring>{L"0 0 a {}", L"0 0 b {a}", L"0 0 s {s}"}), Texts(*transposed));
    EXPECT_FALSE(copiedSelfLoop.expired());
}

TEST(Graph, ComponentIndexBeyondTheListIsACallerError)
{
    const boost::shared_ptr<Graph> components = MakeGraph({{L"a", {}}})->StronglyConnectedComponents();
    // One vertex makes one component, so 1 is the first index out of range. The expected text is a
    // regular expression, hence the escaped dots and brackets.
    EXPECT_VELMORA_ASSERT(components->GetComponent(1), "index < m_components\\.size\\(\\)\\) failed");
}

TEST(Graph, ComponentGraphOfArraysIsTheComponentGraphOfTheirGraph)
{
    // Each row is built twice, from edge lists through the Graph constructor and from flat arrays
    // through ComponentGraph, and both ways must agree.
    struct Case
    {
        const char* name;
        std::vector<std::vector<std::size_t>> edges; // by vertex, vertex i named "v<i>"
    };
    const Case cases[] = {
        {"empty", {}},
        {"chain and a loner", {{1}, {2}, {}, {}}},
        {"diamond, edges not in name order", {{2, 1}, {3}, {3}, {}}},
        {"two cycles and a depender", {{1}, {0}, {3, 0}, {2}, {2, 1}}},
        {"self edge and a repeated edge", {{0}, {0, 0}, {}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::wstring> names;
        for (std::size_t i = 0; i < c.edges.size(); ++i)
            names.push_back(L"v" + std::to_wstring(i));
        // The edges of vertex i are the targets from starts[i] up to, not including, starts[i +
        // 1], so starts has one entry more than there are vertices. The row "chain and a loner"
        // gives starts 0, 1, 2, 2, 2 and targets 1, 2.
        std::vector<std::size_t> starts{0};
        std::vector<std::size_t> targets;
        for (const std::vector<std::size_t>& children : c.edges)
        {
            targets.insert(targets.end(), children.begin(), children.end());
            starts.push_back(targets.size());
        }
        // The constructor takes its names by move; the originals are still needed for the second
        // graph and the index checks.
        std::vector<std::wstring> copies = names;
        const boost::shared_ptr<Graph> expected =
            Graph(std::move(copies), c.edges).StronglyConnectedComponents();

        boost::shared_ptr<std::vector<std::wstring>> owner =
            boost::make_shared<std::vector<std::wstring>>(names);
        // The views point at the strings inside the owner's vector, so that vector must not change
        // size from here on.
        std::vector<const std::wstring*> views;
        for (const std::wstring& name : *owner)
            views.push_back(&name);
        const boost::weak_ptr<std::vector<std::wstring>> held = owner;
        const boost::shared_ptr<Graph> components = Graph::ComponentGraph(owner, views, starts, targets);
        // Drops the test's own reference, so the views used below stay valid only if the graph
        // holds the names.
        owner.reset();
        EXPECT_FALSE(held.expired()) << "the graph keeps the names it was given";

        EXPECT_EQ(Texts(*expected), Texts(*components));
        EXPECT_EQ(expected->hasCycles(), components->hasCycles());
        // Each vertex knows its name's place in the list it was made from, through the
        // component order and a transposition too.
        for (const boost::shared_ptr<Vertex>& vertex : *components->GetVertices())
            EXPECT_EQ(views.at(vertex->GetNameIndex()), &vertex->GetName());
        // These graphs were made from a separate copy of the names, so text is compared here and
        // not addresses.
        for (const boost::shared_ptr<Graph>& graph : {expected, expected->Transpose()})
            for (const boost::shared_ptr<Vertex>& vertex : *graph->GetVertices())
                EXPECT_EQ(names.at(vertex->GetNameIndex()), vertex->GetName());
        // Components are numbered from 1 in list order, so the last vertex carries their count; an
        // empty list has no last vertex to ask. In "two cycles and a depender" five vertices form
        // three components.
        const int count = c.edges.empty() ? 0 : expected->GetVertices()->back()->GetComponent();
        for (int i = 0; i < count; ++i)
        {
            const boost::shared_ptr<Component> want = expected->GetComponent(static_cast<std::size_t>(i));
            const boost::shared_ptr<Component> got = components->GetComponent(static_cast<std::size_t>(i));
            EXPECT_EQ(want->first, got->first);
            EXPECT_EQ(want->end, got->end);
            EXPECT_EQ(want->isCycle, got->isCycle);
        }
    }
}
} // namespace velmora_test_graph
