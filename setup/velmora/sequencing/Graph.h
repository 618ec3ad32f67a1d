// A directed graph of named vertices with strongly connected components: it puts DUs
// in dependency order, finds the DUs that depend on a DU and reports dependency cycles.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

class Graph;

/// One named vertex. A vertex belongs to exactly one graph, which owns it; its child
/// list holds plain pointers to vertices of that same graph. A graph keeps its vertices,
/// their edges and their names in a few flat arrays, and each vertex of its list holds
/// them all: any one of them keeps every vertex and edge of its graph alive. The list is
/// always present, possibly empty.
///
/// The marks, finish time and component number are scratch data of
/// Graph::StronglyConnectedComponents: 0 (and not visited) until it has run. The name
/// index says which name of its first graph's list the vertex was made for, so a caller
/// that built the graph from a list of its own finds the vertex's entry there.
class Vertex
{
  public:
    /// The vertices a vertex has edges to, in edge order: a run of its graph's edge array,
    /// read like a constant vector of vertex pointers.
    class ChildList
    {
      public:
        typedef Vertex* const* const_iterator;
        typedef const_iterator iterator;

        const_iterator begin() const
        {
            return m_begin;
        }
        const_iterator end() const
        {
            return m_end;
        }
        std::size_t size() const
        {
            return static_cast<std::size_t>(m_end - m_begin);
        }
        bool empty() const
        {
            return m_begin == m_end;
        }
        Vertex* operator[](std::size_t index) const
        {
            return m_begin[index];
        }
        Vertex* front() const
        {
            return *m_begin;
        }
        Vertex* back() const
        {
            return m_end[-1];
        }

      private:
        friend class Graph;

        const_iterator m_begin = nullptr;
        const_iterator m_end = nullptr;
    };

    Vertex(const Vertex&) = delete;
    Vertex& operator=(const Vertex&) = delete;

    const std::wstring& GetName() const;
    /// The place of the vertex's name in the list of names its first graph was built
    /// over (a constructor's, ComponentGraph's): a graph made from another one
    /// (Transpose, StronglyConnectedComponents) keeps each vertex's index.
    std::size_t GetNameIndex() const;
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

    /// Only a graph makes vertices, in its own arrays.
    Vertex() = default;

    /// In the name array the graph shares with the graphs copied from it.
    const std::wstring* m_name = nullptr;
    ChildList m_children;
    int m_finishTime = 0;
    int m_component = 0;
    std::uint32_t m_nameIndex = 0;
    bool m_visited = false;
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
/// a graph makes new vertices, so two graphs never share one (they may share the names).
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
    /// The same with the edges in one array: those of names[i] are targets[starts[i]] up to
    /// targets[starts[i + 1]], so starts holds names.size() + 1 ascending offsets, the
    /// last one targets.size().
    Graph(std::vector<std::wstring>&& names, const std::vector<std::size_t>& starts,
          const std::vector<std::size_t>& targets);
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    /// What StronglyConnectedComponents returns for the graph of vertex i named *names[i]
    /// with an edge to the vertex at each place targets[starts[i]] up to
    /// targets[starts[i + 1]], made without that graph. The names are not copied: owner
    /// holds them, and the result and its vertices keep owner alive.
    static boost::shared_ptr<Graph> ComponentGraph(const boost::shared_ptr<const void>& owner,
                                                   const std::vector<const std::wstring*>& names,
                                                   const std::vector<std::size_t>& starts,
                                                   const std::vector<std::size_t>& targets);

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
    /// The vertices, edges and components of one graph, each in one array, and the names
    /// the vertices point to; every vertex of the list and every component handed out
    /// shares its ownership.
    struct Storage;

    Graph();

    /// Makes this graph's count vertices in its storage, in list order, their names held
    /// by names, with room for edgeCount edges: each vertex's name and children are then
    /// set by the caller, the children through AddChild, vertex by vertex in list order.
    void Allocate(const boost::shared_ptr<const void>& names, std::size_t count, std::size_t edgeCount);
    /// Gives the vertex, the one whose children are being set or the next one, an edge to
    /// the child; never more edges than allocated.
    void AddChild(Vertex& vertex, Vertex* child);
    /// Allocate and fill over names taken over, vertex i named names[i], with an edge to the
    /// vertex at each place targets[starts[i]] up to targets[starts[i + 1]].
    void Build(std::vector<std::wstring>&& names, const std::vector<std::size_t>& starts,
               const std::vector<std::size_t>& targets);
    /// The vertex's place in the storage; fails an assertion for a vertex of another graph.
    std::size_t StorageIndexOf(const Vertex* vertex) const;
    /// The place of each vertex in the list, by the vertex's place in the storage.
    std::vector<std::size_t> PlacesByStorage() const;
    /// Marks the root and every unmarked vertex reachable from it, depth first with the
    /// children in order, and hands each to finish once all its children are done.
    template <class Finish>
    static void Visit(Vertex* root, std::vector<std::pair<Vertex*, std::size_t>>& stack, Finish&& finish);
    /// The first depth-first pass: finish times 1 to N in post order.
    void AssignFinishTimes();
    /// The rest of StronglyConnectedComponents, over ranks (finish times less one): the
    /// component graph of the vertex of each rank named *namesByRank[rank] (held by names),
    /// its name index nameIndexByRank[rank], whose children forEachChild(rank, add) hands
    /// to add by rank, in edge order.
    template <class ForEachChild>
    static boost::shared_ptr<Graph> ComponentGraphByRank(const boost::shared_ptr<const void>& names,
                                                         const std::vector<const std::wstring*>& namesByRank,
                                                         const std::vector<std::uint32_t>& nameIndexByRank,
                                                         ForEachChild&& forEachChild);
    void BuildComponents();

    boost::shared_ptr<Storage> m_storage;
    boost::shared_ptr<VertexList> m_vertices;
    int m_counter = 0;
    /// In the storage, so that a component handed out keeps the graph's arrays alive.
    std::vector<Component>& m_components;
};

/// Logs "Cycles found in dependency graph." and one "Cycle: " line per component of two
/// or more vertices (all at Error), for a graph returned by StronglyConnectedComponents. A
/// vertex with an edge to itself is a cycle for hasCycles but gets no line.
void LogCycles(const boost::shared_ptr<Graph>& graph);
