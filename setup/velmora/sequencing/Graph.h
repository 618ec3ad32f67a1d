// A directed graph of named vertices with strongly connected components: it puts DUs
// in dependency order, finds the DUs that depend on a DU and reports dependency cycles.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

class Graph;

/// One named vertex. A vertex belongs to exactly one graph, which owns it; its child
/// list holds plain pointers to vertices of that same graph, valid while the graph's
/// vertex list lives. The list is always present, possibly empty.
///
/// The marks, finish time and component number are scratch data of
/// Graph::StronglyConnectedComponents: 0 (and not visited) until it has run.
class Vertex
{
  public:
    typedef std::vector<Vertex*> ChildList;

    explicit Vertex(std::wstring name);
    Vertex(const Vertex&) = delete;
    Vertex& operator=(const Vertex&) = delete;

    const std::wstring& GetName() const;
    /// The vertices this vertex has edges to, in edge order.
    const ChildList& GetChildren() const;
    /// Post-order number of the first depth-first pass, 1 to N.
    int GetFinishTime() const;
    /// Number of the strongly connected component, 1 to K.
    int GetComponent() const;

    /// "<component> <finish time> <name> {<child>, <child>}"; "{}" without children.
    std::wstring ToString() const;

  private:
    friend class Graph;

    bool m_visited = false;
    int m_finishTime = 0;
    ChildList m_children;
    std::wstring m_name;
    int m_component = 0;
    /// The vertex's place in its graph's list, as the graph last numbered it (Number).
    std::size_t m_position = 0;
};

/// A run of consecutive vertices of a component graph forming one strongly connected
/// component: [first, end) in the graph's vertex list.
struct Component
{
    int first = 0;
    int end = 0;
    /// Two or more vertices, or one vertex with an edge to itself.
    bool isCycle = false;
};

/// A vertex to be: its name and the names of the vertices it has edges to (for DUs: the
/// DUs it depends on). The names are kept sorted in plain wide-string order, without
/// repeats.
struct VertexBuilder
{
    VertexBuilder(const std::wstring& name, const std::vector<std::wstring>& dependencyNames);

    std::wstring name;
    std::vector<std::wstring> dependencyNames;
};

typedef std::vector<boost::shared_ptr<VertexBuilder>> VertexBuilderList;

/// The graph: an ordered list of vertices it owns, and, in a graph returned by
/// StronglyConnectedComponents, the list of its components. Every operation that returns
/// a graph makes new vertices, so two graphs never share one.
///
/// Built once and then only read, except that StronglyConnectedComponents rewrites the
/// marks, finish times and vertex order of the graph it is called on. Nothing here logs
/// but LogCycles. Every walk keeps its own stack, so a long chain of vertices cannot
/// exhaust the thread's stack.
class Graph
{
  public:
    typedef std::vector<boost::shared_ptr<Vertex>> VertexList;

    /// One vertex per builder, in builder order, with an edge for every dependency name
    /// that some builder carries; other names are skipped silently. Where builders repeat
    /// a name, edges lead to the last vertex of that name, which takes the dependencies of
    /// the last such builder; the earlier ones keep no edges.
    explicit Graph(const boost::shared_ptr<VertexBuilderList>& builders);
    /// One vertex per name, in that order, the vertex of names[i] with an edge to the
    /// vertex of each number in edges[i], in that order. Every number is below
    /// names.size(); the names are taken over.
    Graph(std::vector<std::wstring>&& names, const std::vector<std::vector<std::size_t>>& edges);
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    /// The transposed graph (an edge from each vertex to those that depend on it) with its
    /// vertices in component order, so that a vertex follows every vertex it depends on,
    /// and its components list filled. Leaves finish times, marks and a vertex order of
    /// ascending finish time on this graph.
    boost::shared_ptr<Graph> StronglyConnectedComponents();
    /// A new graph with every edge reversed; this graph is unchanged.
    boost::shared_ptr<Graph> Transpose() const;
    /// True when a component is a cycle; false for a graph without components.
    bool hasCycles() const;
    /// The name of the first vertex so named and the names of every vertex reachable from
    /// it; null when no vertex has the name. Each vertex is visited once, so converging
    /// paths and cycles cost nothing extra.
    boost::shared_ptr<std::set<std::wstring>> CollectReachableNames(const std::wstring& name) const;
    /// The graph's own list, not a copy.
    boost::shared_ptr<VertexList> GetVertices() const;
    /// Fails an assertion for an index beyond the components list.
    boost::shared_ptr<Component> GetComponent(std::size_t index) const;

  private:
    Graph();

    /// New vertices with the same fields, and with the same edges when asked; counter
    /// kept, no components.
    boost::shared_ptr<Graph> Copy(bool withEdges) const;
    /// Sets each vertex's place in the list, so that a copy finds a child's copy by it.
    void Number() const;
    /// The copy of a child: the vertex at the child's place in the copy's list. The child
    /// must be a vertex of the numbered source.
    static Vertex* CopyOf(const Vertex* child, const VertexList& source, const VertexList& copies);
    /// Marks the root and every unmarked vertex reachable from it, depth first with the
    /// children in order, and hands each to finish once all its children are done.
    static void Visit(Vertex* root, const std::function<void(Vertex&)>& finish);
    /// The first depth-first pass: finish times 1 to N in post order.
    void AssignFinishTimes();
    /// The second pass, over the transposed graph in descending finish time: the number
    /// of components found.
    int AssignComponents();
    void BuildComponents();

    boost::shared_ptr<VertexList> m_vertices;
    int m_counter = 0;
    std::vector<boost::shared_ptr<Component>> m_components;
};

/// Logs "Cycles found in dependency graph." and one "Cycle: " line per component of two
/// or more vertices (all at Error), for a graph returned by StronglyConnectedComponents. A
/// vertex with an edge to itself is a cycle for hasCycles but gets no line.
void LogCycles(const boost::shared_ptr<Graph>& graph);
