/*
 * Stores a directed graph in flat arrays and finds its strongly connected components with two
 * depth-first passes. The constructors that take names bring the edges into one starts-and-targets
 * form for Build, which calls Allocate and then AddChild vertex by vertex.
 * StronglyConnectedComponents and ComponentGraph differ in how they make the first pass; both end
 * in ComponentGraphByRank, which returns a new graph with reversed edges and its vertices grouped
 * by component. BuildComponents then records the range of each group, which hasCycles,
 * GetComponent and LogCycles read.
 */
#include "velmora/sequencing/Graph.h"

#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"

#include <algorithm>
#include <boost/algorithm/string/join.hpp>
#include <boost/make_shared.hpp>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <utility>

const std::wstring& Vertex::GetName() const
{
    // The text lives in the block that the storage's names member keeps alive, so the reference
    // must not outlive the last owner of that storage.
    return *m_name;
}

std::size_t Vertex::GetNameIndex() const
{
    // The place of the name in the list the graph was first built from. Transpose and the
    // component graph carry it over, so a vertex can be traced back after its position has
    // changed.
    return m_nameIndex;
}

const Vertex::ChildList& Vertex::GetChildren() const
{
    return m_children;
}

int Vertex::GetFinishTime() const
{
    return m_finishTime;
}

int Vertex::GetComponent() const
{
    return m_component;
}

std::wstring Vertex::ToString() const
{
    // A vertex "a" of component 2 with finish time 5 and children "b" and "c" reads "2 5 a {b,
    // c}"; without children the braces are empty.
    std::vector<std::wstring> childNames;
    childNames.reserve(m_children.size());
    for (const Vertex* child : m_children)
        childNames.push_back(*child->m_name);
    return PocoWrapper::format(L"%d %d", m_component, m_finishTime) + L" " + *m_name + L" {" +
           boost::algorithm::join(childNames, L", ") + L"}";
}

VertexBuilder::VertexBuilder(const std::wstring& name_, const std::vector<std::wstring>& dependencyNames_)
    : name(name_), dependencyNames(dependencyNames_)
{
    // std::unique drops only neighbouring equals, so the sort has to come first: "b", "a", "b"
    // becomes "a", "b". The sorted order is also the order of the edges later, whatever order the
    // caller gave.
    std::sort(dependencyNames.begin(), dependencyNames.end());
    dependencyNames.erase(std::unique(dependencyNames.begin(), dependencyNames.end()), dependencyNames.end());
}

// The memory behind one graph, held through a shared pointer that the vertex pointers handed out
// also share. Vertices refer to each other by plain pointers, so they are valid only while this
// object lives.
struct Graph::Storage
{
    /// Holds the vertices' names.
    boost::shared_ptr<const void> names;
    // An array that does not grow after Allocate: edges and vertex pointers hold addresses inside
    // it.
    std::unique_ptr<Vertex[]> vertices;
    std::size_t size = 0;
    /// Reserved once to its final size, so the children's pointers into it stay valid.
    std::vector<Vertex*> edges;
    std::vector<Component> components;
};

// m_components refers to the vector inside the storage, so m_storage must be initialised before
// it. The vertex list stays outside the storage because its pointers own the storage; kept inside,
// the two would hold each other and never be freed.
Graph::Graph()
    : m_storage(boost::make_shared<Storage>()), m_vertices(boost::make_shared<VertexList>()),
      m_components(m_storage->components)
{
}

// Two passes over the builders: the first gives each name its index, the second resolves
// dependencies, so a builder may depend on one that comes later in the list.
Graph::Graph(const boost::shared_ptr<VertexBuilderList>& builders) : Graph()
{
    VELMORA_ASSERT(builders.get() != NULL);
    std::vector<std::wstring> names;
    names.reserve(builders->size());
    std::map<std::wstring, std::size_t> byName;
    for (const boost::shared_ptr<VertexBuilder>& builder : *builders)
    {
        VELMORA_ASSERT(builder.get() != NULL);
        byName[builder->name] = names.size();
        names.push_back(builder->name);
    }
    // A repeated name leaves the earlier vertex out of the map; it keeps its empty list.
    std::vector<std::vector<std::size_t>> edges(names.size());
    for (const boost::shared_ptr<VertexBuilder>& builder : *builders)
    {
        // Builders with the same name share the list of the last one, and clearing it lets the
        // later builder win. For a {b}, a {c}, b, c the indices are 0 to 3; both "a" builders
        // write to list 1, which ends up holding just 3, the index of "c".
        std::vector<std::size_t>& children = edges[byName[builder->name]];
        children.clear();
        for (const std::wstring& dependency : builder->dependencyNames)
        {
            const auto found = byName.find(dependency);
            // A dependency that no builder is named after gives no edge and no message.
            if (found != byName.end())
                children.push_back(found->second);
        }
    }
    // The children of vertex i are targets[starts[i]] up to, but not including, targets[starts[i +
    // 1]]. Edge lists {1, 2}, {}, {0} give starts 0, 2, 2, 3 and targets 1, 2, 0; a vertex without
    // children has two equal starts.
    std::vector<std::size_t> starts(1, 0);
    std::vector<std::size_t> targets;
    for (const std::vector<std::size_t>& children : edges)
    {
        targets.insert(targets.end(), children.begin(), children.end());
        starts.push_back(targets.size());
    }
    Build(std::move(names), starts, targets);
}

// Edges go by index here, so vertices with the same name stay separate with their own children,
// and a child listed twice gives two edges.
Graph::Graph(std::vector<std::wstring>&& names, const std::vector<std::vector<std::size_t>>& edges) : Graph()
{
    VELMORA_ASSERT(names.size() == edges.size());
    std::vector<std::size_t> starts(1, 0);
    starts.reserve(edges.size() + 1);
    std::vector<std::size_t> targets;
    for (const std::vector<std::size_t>& children : edges)
    {
        targets.insert(targets.end(), children.begin(), children.end());
        starts.push_back(targets.size());
    }
    Build(std::move(names), starts, targets);
}

Graph::Graph(std::vector<std::wstring>&& names, const std::vector<std::size_t>& starts,
             const std::vector<std::size_t>& targets)
    : Graph()
{
    Build(std::move(names), starts, targets);
}

// Makes room for the given numbers of vertices and edges and fills the vertex list in array order.
// The names are only kept alive here; pointing each vertex at its own text is left to the caller.
void Graph::Allocate(const boost::shared_ptr<const void>& names, std::size_t count, std::size_t edgeCount)
{
    Storage& storage = *m_storage;
    storage.names = names;
    storage.vertices.reset(new Vertex[count]);
    storage.size = count;
    storage.edges.clear();
    storage.edges.reserve(edgeCount);
    m_vertices->clear();
    m_vertices->reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        // Each vertex of the list owns the whole storage: edges and names included.
        m_vertices->push_back(boost::shared_ptr<Vertex>(m_storage, &storage.vertices[i]));
}

void Graph::AddChild(Vertex& vertex, Vertex* child)
{
    std::vector<Vertex*>& edges = m_storage->edges;
    VELMORA_ASSERT(edges.size() < edges.capacity());
    // A vertex's children are one unbroken stretch of the shared edge array, so all of them must
    // be added before another vertex gets its first. Adding to A, then B, then A again would
    // stretch A's range over B's child as well.
    if (vertex.m_children.empty())
        vertex.m_children.m_begin = edges.data() + edges.size();
    edges.push_back(child);
    vertex.m_children.m_end = edges.data() + edges.size();
}

void Graph::Build(std::vector<std::wstring>&& names, const std::vector<std::size_t>& starts,
                  const std::vector<std::size_t>& targets)
{
    const std::size_t count = names.size();
    VELMORA_ASSERT(starts.size() == count + 1 && starts.front() == 0 && starts.back() == targets.size());
    // Name indices are stored in 32 bits, so a larger count would be cut off below.
    VELMORA_ASSERT(count < std::numeric_limits<std::uint32_t>::max());
    // The names move to their final home before their addresses are taken, and the vector is not
    // changed afterwards, so each m_name stays valid as long as the storage holds it.
    const boost::shared_ptr<std::vector<std::wstring>> owned =
        boost::make_shared<std::vector<std::wstring>>(std::move(names));
    Allocate(owned, count, targets.size());
    Vertex* const vertices = m_storage->vertices.get();
    for (std::size_t i = 0; i < count; ++i)
    {
        VELMORA_ASSERT(starts[i] <= starts[i + 1]);
        vertices[i].m_name = &(*owned)[i];
        vertices[i].m_nameIndex = static_cast<std::uint32_t>(i);
        for (std::size_t e = starts[i]; e < starts[i + 1]; ++e)
        {
            VELMORA_ASSERT(targets[e] < count);
            AddChild(vertices[i], vertices + targets[e]);
        }
    }
}

std::size_t Graph::StorageIndexOf(const Vertex* vertex) const
{
    // The subtraction has a meaning only for a vertex of this graph's own array. The result is the
    // index in that array, which differs from the place in m_vertices once
    // StronglyConnectedComponents has reordered the list.
    const Vertex* const first = m_storage->vertices.get();
    VELMORA_ASSERT_MSG(m_storage->size > 0 && vertex >= first && vertex < first + m_storage->size,
                       L"An edge leaves the graph: " + vertex->GetName());
    return static_cast<std::size_t>(vertex - first);
}

std::vector<std::size_t> Graph::PlacesByStorage() const
{
    // Inverts the list's order. If the list holds array elements 2, 0, 1, the places are 1, 2, 0:
    // element 0 stands at place 1, element 1 at place 2 and element 2 at place 0.
    std::vector<std::size_t> places(m_storage->size);
    for (std::size_t i = 0; i < m_vertices->size(); ++i)
        places[StorageIndexOf((*m_vertices)[i].get())] = i;
    return places;
}

// Builds a new graph with each edge turned round and leaves this one unchanged. The copies are
// laid out in list order, so array index and list place agree in the result. Marks, finish times
// and component numbers are carried over, but no component ranges are built.
boost::shared_ptr<Graph> Graph::Transpose() const
{
    const VertexList& vertices = *m_vertices;
    const std::size_t count = vertices.size();
    const std::vector<std::size_t> places = PlacesByStorage();
    // Each reversed edge list counted first, so that each goes straight to its place.
    std::vector<std::size_t> starts(count + 1, 0);
    // Counts go one slot to the right so that the running sum turns them into starts. For edges 0
    // to 1, 0 to 2 and 1 to 2 the counts are 0, 0, 1, 2 and the sums 0, 0, 1, 3: vertex 0 gets no
    // reversed edge, vertex 1 gets one, and vertex 2 gets two.
    for (std::size_t i = 0; i < count; ++i)
        for (const Vertex* child : vertices[i]->m_children)
            ++starts[places[StorageIndexOf(child)] + 1];
    for (std::size_t i = 1; i <= count; ++i)
        starts[i] += starts[i - 1];
    std::vector<std::size_t> targets(starts[count]);
    // A moving copy of the starts: each entry steps on as its list fills, while the starts
    // themselves are still needed below to delimit the lists.
    std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
    for (std::size_t i = 0; i < count; ++i)
        for (const Vertex* child : vertices[i]->m_children)
            targets[next[places[StorageIndexOf(child)]]++] = i;

    const boost::shared_ptr<Graph> transposed(new Graph);
    // Sharing the names block lets the copies point at the same texts even after this graph is
    // gone.
    transposed->Allocate(m_storage->names, count, targets.size());
    Vertex* const copies = transposed->m_storage->vertices.get();
    for (std::size_t i = 0; i < count; ++i)
    {
        Vertex& copy = copies[i];
        copy.m_name = vertices[i]->m_name;
        copy.m_nameIndex = vertices[i]->m_nameIndex;
        copy.m_visited = vertices[i]->m_visited;
        copy.m_finishTime = vertices[i]->m_finishTime;
        copy.m_component = vertices[i]->m_component;
        for (std::size_t e = starts[i]; e < starts[i + 1]; ++e)
            transposed->AddChild(copy, copies + targets[e]);
    }
    transposed->m_counter = m_counter;
    return transposed;
}

template <class Finish>
void Graph::Visit(Vertex* root, std::vector<std::pair<Vertex*, std::size_t>>& stack, Finish&& finish)
{
    // The recursive walk, with its frames on the heap: each frame is a vertex and the
    // index of its next child.
    stack.clear();
    // Marked on entry and not on finishing, so an edge leading back to a vertex still on the stack
    // does not push it again. The caller passes a root that is not yet visited.
    root->m_visited = true;
    stack.emplace_back(root, 0);
    while (!stack.empty())
    {
        Vertex* vertex = stack.back().first;
        // A reference into the stack's own memory. Pushing a child may move that memory, so the
        // index is advanced before the push and not touched after it.
        std::size_t& next = stack.back().second;
        if (next < vertex->m_children.size())
        {
            Vertex* child = vertex->m_children[next++];
            if (!child->m_visited)
            {
                child->m_visited = true;
                stack.emplace_back(child, 0);
            }
        }
        else
        {
            stack.pop_back();
            finish(*vertex);
        }
    }
}

void Graph::AssignFinishTimes()
{
    // Old marks would make the walk skip vertices, so they are cleared first and the numbering can
    // be run again on the same graph.
    for (const boost::shared_ptr<Vertex>& vertex : *m_vertices)
        vertex->m_visited = false;
    m_counter = 0;
    std::vector<std::pair<Vertex*, std::size_t>> stack;
    // A vertex is numbered after the children reached from it. With the list a, b, c and edges a
    // to b and c to b, "b" gets 1, "a" gets 2 and "c" gets 3.
    for (const boost::shared_ptr<Vertex>& vertex : *m_vertices)
        if (!vertex->m_visited)
            Visit(vertex.get(), stack, [this](Vertex& done) { done.m_finishTime = ++m_counter; });
}

void Graph::BuildComponents()
{
    m_components.clear();
    if (m_vertices->empty())
        return;
    const VertexList& vertices = *m_vertices;
    // Relies on the list being grouped by component number in ascending order from 1: the last
    // vertex then carries the highest number, which is the count.
    const int count = vertices.back()->m_component;
    m_components.reserve(static_cast<std::size_t>(count));
    std::size_t next = 0;
    for (int number = 1; number <= count; ++number)
    {
        // The range is half open, in places of the vertex list. Component numbers 1, 1, 2 give 0
        // to 2 for the first component and 2 to 3 for the second.
        Component component;
        component.first = static_cast<int>(next);
        while (next < vertices.size() && vertices[next]->m_component == number)
            ++next;
        component.end = static_cast<int>(next);
        // Two vertices share a component only if each can be reached from the other, so two or
        // more members prove a cycle without a look at the edges.
        if (component.end - component.first >= 2)
            component.isCycle = true;
        else if (component.end > component.first)
        {
            const Vertex& single = *vertices[static_cast<std::size_t>(component.first)];
            // A lone vertex is a cycle when it has an edge to itself. The names are compared too,
            // so an edge to a different vertex of the same name also counts.
            for (const Vertex* child : single.m_children)
                if (child == &single || *child->m_name == *single.m_name)
                    component.isCycle = true;
        }
        m_components.push_back(component);
    }
}

// Returns the component graph as a new object, but also changes this one: its vertices get new
// finish times and its list is put in ascending finish time, which a list obtained earlier from
// GetVertices shows too.
boost::shared_ptr<Graph> Graph::StronglyConnectedComponents()
{
    AssignFinishTimes();
    // The finish times are 1 to N, each once: each vertex goes straight to its place
    // instead of a sort whose every comparison reads two vertices.
    {
        VertexList byFinishTime(m_vertices->size());
        for (boost::shared_ptr<Vertex>& vertex : *m_vertices)
        {
            const std::size_t place = static_cast<std::size_t>(vertex->m_finishTime - 1);
            VELMORA_ASSERT(place < byFinishTime.size() && !byFinishTime[place]);
            byFinishTime[place] = std::move(vertex);
        }
        // Only the list of pointers changes order. The vertices stay where they are in the array,
        // so the children's plain pointers remain right.
        m_vertices->swap(byFinishTime);
    }
    const VertexList& vertices = *m_vertices;
    std::vector<const std::wstring*> namesByRank(vertices.size());
    std::vector<std::uint32_t> nameIndexByRank(vertices.size());
    for (std::size_t rank = 0; rank < vertices.size(); ++rank)
    {
        namesByRank[rank] = vertices[rank]->m_name;
        nameIndexByRank[rank] = vertices[rank]->m_nameIndex;
    }
    // A vertex's rank is its finish time less one, its place in the list now.
    return ComponentGraphByRank(m_storage->names, namesByRank, nameIndexByRank,
                                [&vertices](std::size_t rank, auto&& add) {
                                    // Reads children as ranks: a child with finish time 3 is
                                    // passed on as rank 2.
                                    for (const Vertex* child : vertices[rank]->m_children)
                                        add(static_cast<std::size_t>(child->m_finishTime - 1));
                                });
}

// Gives the component graph straight from names and edge arrays, without building a source graph
// first. The result keeps only pointers to the names, so the owner must be what keeps those
// strings alive.
boost::shared_ptr<Graph> Graph::ComponentGraph(const boost::shared_ptr<const void>& owner,
                                               const std::vector<const std::wstring*>& names,
                                               const std::vector<std::size_t>& starts,
                                               const std::vector<std::size_t>& targets)
{
    const std::size_t count = names.size();
    VELMORA_ASSERT(starts.size() == count + 1 && starts.front() == 0 && starts.back() == targets.size());
    // The limit also keeps the marker below apart from real finish times, which go up to the
    // count.
    VELMORA_ASSERT(count < std::numeric_limits<std::uint32_t>::max());
    // The first pass as AssignFinishTimes makes it over the graph these arrays describe:
    // from each vertex not yet visited, in order, depth first with the children in edge
    // order, each vertex numbered once all its children are done. Each frame is a vertex
    // and its next edge; a vertex entered but not finished reads Entered.
    constexpr std::uint32_t Entered = std::numeric_limits<std::uint32_t>::max();
    // Zero means not yet visited, which works because finish times begin at 1.
    std::vector<std::uint32_t> finishTimes(count, 0);
    std::uint32_t counter = 0;
    {
        std::vector<std::pair<std::size_t, std::size_t>> stack;
        for (std::size_t root = 0; root < count; ++root)
        {
            if (finishTimes[root] != 0)
                continue;
            finishTimes[root] = Entered;
            stack.emplace_back(root, starts[root]);
            while (!stack.empty())
            {
                const std::size_t vertex = stack.back().first;
                std::size_t& next = stack.back().second;
                if (next < starts[vertex + 1])
                {
                    const std::size_t child = targets[next++];
                    VELMORA_ASSERT(child < count);
                    // A child that is entered or already finished is passed over, so each vertex
                    // is pushed once and a cycle cannot keep the walk going.
                    if (finishTimes[child] == 0)
                    {
                        finishTimes[child] = Entered;
                        stack.emplace_back(child, starts[child]);
                    }
                }
                else
                {
                    stack.pop_back();
                    finishTimes[vertex] = ++counter;
                }
            }
        }
    }
    // The inverse of the finish times: for times 2, 1, 3 the vertices by rank are 1, 0, 2.
    std::vector<std::uint32_t> byRank(count);
    std::vector<const std::wstring*> namesByRank(count);
    for (std::size_t vertex = 0; vertex < count; ++vertex)
    {
        byRank[finishTimes[vertex] - 1] = static_cast<std::uint32_t>(vertex);
        namesByRank[finishTimes[vertex] - 1] = names[vertex];
    }
    // The vertex of each rank is its name's place in the list.
    return ComponentGraphByRank(owner, namesByRank, byRank, [&](std::size_t rank, auto&& add) {
        const std::size_t vertex = byRank[rank];
        for (std::size_t e = starts[vertex]; e < starts[vertex + 1]; ++e)
            add(static_cast<std::size_t>(finishTimes[targets[e]] - 1));
    });
}

// Takes vertices by rank, which is finish time less one. It runs forEachChild twice for each rank,
// first to count the reversed edges and then to place them, so the function must report the same
// children both times; otherwise the second run would write outside the counted lists.
template <class ForEachChild>
boost::shared_ptr<Graph> Graph::ComponentGraphByRank(const boost::shared_ptr<const void>& names,
                                                     const std::vector<const std::wstring*>& namesByRank,
                                                     const std::vector<std::uint32_t>& nameIndexByRank,
                                                     ForEachChild&& forEachChild)
{
    const std::size_t count = namesByRank.size();
    VELMORA_ASSERT(count < std::numeric_limits<std::uint32_t>::max());

    // The result is worked out over ranks in flat arrays; its vertices are made once, in
    // their final order. The reversed edges first: for each vertex the ranks of the
    // vertices with an edge to it, ascending.
    std::vector<std::uint32_t> reversedStarts(count + 1, 0);
    for (std::size_t rank = 0; rank < count; ++rank)
        forEachChild(rank, [&reversedStarts](std::size_t child) { ++reversedStarts[child + 1]; });
    for (std::size_t rank = 1; rank <= count; ++rank)
        reversedStarts[rank] += reversedStarts[rank - 1];
    std::vector<std::uint32_t> reversed(reversedStarts[count]);
    {
        std::vector<std::uint32_t> next(reversedStarts.begin(), reversedStarts.end() - 1);
        for (std::size_t rank = 0; rank < count; ++rank)
            forEachChild(rank, [&, rank](std::size_t child) {
                reversed[next[child]++] = static_cast<std::uint32_t>(rank);
            });
    }
    // The second pass, over the reversed edges from each vertex not yet reached in
    // descending finish time: all that a start reaches is one component. Which vertices
    // a start reaches does not depend on the order they are reached in, so a plain
    // stack serves.
    std::vector<int> components(count, 0);
    // Take edges a to b, b to a and a to c, with finish times b 1, c 2, a 3. The walk starts at
    // "a" and reaches "b" over the reversed edges, which makes component 1; "c" is then alone in
    // component 2. After the renumbering "c" is 1, and "a" and "b" are 2.
    int componentCount = 0;
    {
        std::vector<std::uint32_t> pending;
        // The index is unsigned, so it is tested before it is lowered: the body runs from count -
        // 1 down to 0, and not at all for an empty graph.
        for (std::size_t start = count; start-- > 0;)
        {
            if (components[start] != 0)
                continue;
            ++componentCount;
            components[start] = componentCount;
            pending.push_back(static_cast<std::uint32_t>(start));
            while (!pending.empty())
            {
                const std::size_t rank = pending.back();
                pending.pop_back();
                for (std::size_t e = reversedStarts[rank]; e < reversedStarts[rank + 1]; ++e)
                    if (components[reversed[e]] == 0)
                    {
                        components[reversed[e]] = componentCount;
                        pending.push_back(reversed[e]);
                    }
            }
        }
    }
    // Numbered the other way round, component 1 depends on no other component.
    for (int& component : components)
        component = componentCount - component + 1;

    // Grouped by component, stably from descending finish time, so the members of one
    // component stay in descending finish time: counted per component, then each vertex
    // put after those before it.
    std::vector<std::uint32_t> finalPlaces(count);
    std::vector<std::uint32_t> byPlace(count);
    {
        // Component numbers begin at 1 and the counts go one slot further right, so the highest
        // index used is the component count plus one. After the running sum, the entry at a
        // component's number is the first place of its group.
        std::vector<std::uint32_t> starts(static_cast<std::size_t>(componentCount) + 2, 0);
        for (const int component : components)
            ++starts[static_cast<std::size_t>(component) + 1];
        for (std::size_t i = 1; i < starts.size(); ++i)
            starts[i] += starts[i - 1];
        // In the example above, "a" with rank 2 takes place 1, "c" takes place 0 and "b" takes
        // place 2, so the final order is c, a, b.
        for (std::size_t rank = count; rank-- > 0;)
        {
            const std::uint32_t place = starts[static_cast<std::size_t>(components[rank])]++;
            finalPlaces[rank] = place;
            byPlace[place] = static_cast<std::uint32_t>(rank);
        }
    }

    // The result's edges are the reversed ones, each list kept in ascending finish time.
    const boost::shared_ptr<Graph> result(new Graph);
    result->Allocate(names, count, reversed.size());
    Vertex* const made = result->m_storage->vertices.get();
    // Goes by final place so that each vertex's edges are added in one stretch, as AddChild needs.
    // An edge may point at a vertex not filled in yet, since the whole array exists already and
    // only its address is used.
    for (std::size_t place = 0; place < count; ++place)
    {
        const std::size_t rank = byPlace[place];
        Vertex& vertex = made[place];
        vertex.m_name = namesByRank[rank];
        vertex.m_nameIndex = nameIndexByRank[rank];
        vertex.m_visited = true;
        vertex.m_finishTime = static_cast<int>(rank) + 1;
        vertex.m_component = components[rank];
        for (std::size_t e = reversedStarts[rank]; e < reversedStarts[rank + 1]; ++e)
            result->AddChild(vertex, made + finalPlaces[reversed[e]]);
    }
    result->m_counter = static_cast<int>(count);
    // Has to come last: it needs the vertices in component order, and its test of lone vertices
    // reads their names and edges.
    result->BuildComponents();
    return result;
}

// Reads the ranges that BuildComponents records, so ask the graph returned by
// StronglyConnectedComponents or ComponentGraph. One fresh from a constructor has no ranges and
// answers false whatever its edges are.
bool Graph::hasCycles() const
{
    for (const Component& component : m_components)
        if (component.isCycle)
            return true;
    return false;
}

boost::shared_ptr<std::set<std::wstring>> Graph::CollectReachableNames(const std::wstring& name) const
{
    // The first vertex of that name in list order is the start, and its own name is part of the
    // answer. An unknown name gives null, not an empty set. On a component graph the edges are
    // reversed, so the walk there finds the vertices that lead to the start in the source graph.
    const auto start =
        std::find_if(m_vertices->begin(), m_vertices->end(),
                     [&name](const boost::shared_ptr<Vertex>& vertex) { return *vertex->m_name == name; });
    if (start == m_vertices->end())
        return boost::shared_ptr<std::set<std::wstring>>();

    const boost::shared_ptr<std::set<std::wstring>> names = boost::make_shared<std::set<std::wstring>>();
    // Its own marks, not the vertices': a query leaves the graph as it was.
    std::vector<bool> seen(m_storage->size, false);
    seen[StorageIndexOf(start->get())] = true;
    std::vector<const Vertex*> pending{start->get()};
    while (!pending.empty())
    {
        const Vertex* vertex = pending.back();
        pending.pop_back();
        names->insert(*vertex->m_name);
        for (const Vertex* child : vertex->m_children)
        {
            const std::size_t index = StorageIndexOf(child);
            if (!seen[index])
            {
                // Marked when pushed, so a vertex reached over several edges waits in the list
                // just once and cycles come to an end.
                seen[index] = true;
                pending.push_back(child);
            }
        }
    }
    return names;
}

boost::shared_ptr<Graph::VertexList> Graph::GetVertices() const
{
    // The graph's own list, not a copy: a caller that changes it changes the graph.
    return m_vertices;
}

boost::shared_ptr<Component> Graph::GetComponent(std::size_t index) const
{
    // Indices begin at 0 while component numbers begin at 1, so component n is at index n - 1.
    VELMORA_ASSERT(index < m_components.size());
    // Shares the graph's storage, which holds the components.
    return boost::shared_ptr<Component>(m_storage, &m_components[index]);
}

// Expects a graph whose components have been built, since it takes the count from the last vertex
// and asks GetComponent for each number up to it.
void LogCycles(const boost::shared_ptr<Graph>& graph)
{
    VELMORA_ASSERT(graph.get() != NULL);
    InstallLog::Error(L"Cycles found in dependency graph.");
    const Graph::VertexList& vertices = *graph->GetVertices();
    if (vertices.empty())
        return;
    const int count = vertices.back()->GetComponent();
    for (int number = 1; number <= count; ++number)
    {
        const boost::shared_ptr<Component> component =
            graph->GetComponent(static_cast<std::size_t>(number - 1));
        if (component->end - component->first < 2)
            continue;
        std::vector<std::wstring> texts;
        // For the example in ComponentGraphByRank the line reads "Cycle: 2 3 a {b}, 2 1 b {a}";
        // the braces list the reversed edges.
        for (int i = component->first; i < component->end; ++i)
            texts.push_back(vertices[static_cast<std::size_t>(i)]->ToString());
        InstallLog::Error(L"Cycle: " + boost::algorithm::join(texts, L", "));
    }
}
