#include "velmora/sequencing/Graph.h"

#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"

#include <algorithm>
#include <boost/algorithm/string/join.hpp>
#include <boost/make_shared.hpp>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

Vertex::Vertex(std::wstring name) : m_name(std::move(name))
{
}

const std::wstring& Vertex::GetName() const
{
    return m_name;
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
    std::vector<std::wstring> childNames;
    childNames.reserve(m_children.size());
    for (const Vertex* child : m_children)
        childNames.push_back(child->m_name);
    return PocoWrapper::format(L"%d %d", m_component, m_finishTime) + L" " + m_name + L" {" +
           boost::algorithm::join(childNames, L", ") + L"}";
}

VertexBuilder::VertexBuilder(const std::wstring& name_, const std::vector<std::wstring>& dependencyNames_)
    : name(name_), dependencyNames(dependencyNames_)
{
    std::sort(dependencyNames.begin(), dependencyNames.end());
    dependencyNames.erase(std::unique(dependencyNames.begin(), dependencyNames.end()), dependencyNames.end());
}

Graph::Graph() : m_vertices(boost::make_shared<VertexList>())
{
}

Graph::Graph(const boost::shared_ptr<VertexBuilderList>& builders) : Graph()
{
    VELMORA_ASSERT(builders.get() != NULL);
    std::map<std::wstring, Vertex*> byName;
    for (const boost::shared_ptr<VertexBuilder>& builder : *builders)
    {
        VELMORA_ASSERT(builder.get() != NULL);
        m_vertices->push_back(boost::make_shared<Vertex>(builder->name));
        byName[builder->name] = m_vertices->back().get();
    }
    // A repeated name leaves the earlier vertex out of the map; it keeps its empty list.
    for (const boost::shared_ptr<VertexBuilder>& builder : *builders)
    {
        Vertex* vertex = byName[builder->name];
        vertex->m_children.clear();
        for (const std::wstring& dependency : builder->dependencyNames)
        {
            const auto found = byName.find(dependency);
            if (found != byName.end())
                vertex->m_children.push_back(found->second);
        }
    }
}

Graph::Graph(std::vector<std::wstring>&& names, const std::vector<std::vector<std::size_t>>& edges) : Graph()
{
    VELMORA_ASSERT(names.size() == edges.size());
    m_vertices->reserve(names.size());
    for (std::wstring& name : names)
        m_vertices->push_back(boost::make_shared<Vertex>(std::move(name)));
    for (std::size_t i = 0; i < edges.size(); ++i)
    {
        Vertex::ChildList& children = (*m_vertices)[i]->m_children;
        children.reserve(edges[i].size());
        for (const std::size_t child : edges[i])
        {
            VELMORA_ASSERT(child < m_vertices->size());
            children.push_back((*m_vertices)[child].get());
        }
    }
}

void Graph::Number() const
{
    for (std::size_t i = 0; i < m_vertices->size(); ++i)
        (*m_vertices)[i]->m_position = i;
}

Vertex* Graph::CopyOf(const Vertex* child, const Graph::VertexList& source, const Graph::VertexList& copies)
{
    const std::size_t position = child->m_position;
    VELMORA_ASSERT_MSG(position < source.size() && source[position].get() == child,
                       L"An edge leaves the graph: " + child->GetName());
    return copies[position].get();
}

boost::shared_ptr<Graph> Graph::Copy(bool withEdges) const
{
    boost::shared_ptr<Graph> copy(new Graph);
    copy->m_vertices->reserve(m_vertices->size());
    for (const boost::shared_ptr<Vertex>& source : *m_vertices)
    {
        const boost::shared_ptr<Vertex> vertex = boost::make_shared<Vertex>(source->m_name);
        vertex->m_visited = source->m_visited;
        vertex->m_finishTime = source->m_finishTime;
        vertex->m_component = source->m_component;
        copy->m_vertices->push_back(vertex);
    }
    if (withEdges)
    {
        Number();
        for (std::size_t i = 0; i < m_vertices->size(); ++i)
        {
            Vertex::ChildList& children = (*copy->m_vertices)[i]->m_children;
            children.reserve((*m_vertices)[i]->m_children.size());
            for (const Vertex* child : (*m_vertices)[i]->m_children)
                children.push_back(CopyOf(child, *m_vertices, *copy->m_vertices));
        }
    }
    copy->m_counter = m_counter;
    return copy;
}

boost::shared_ptr<Graph> Graph::Transpose() const
{
    const boost::shared_ptr<Graph> transposed = Copy(false);
    Number();
    const VertexList& copies = *transposed->m_vertices;
    // Each reversed edge list sized first, so it is allocated once.
    std::vector<std::size_t> parents(m_vertices->size(), 0);
    for (const boost::shared_ptr<Vertex>& vertex : *m_vertices)
        for (const Vertex* child : vertex->m_children)
        {
            CopyOf(child, *m_vertices, copies);
            ++parents[child->m_position];
        }
    for (std::size_t i = 0; i < copies.size(); ++i)
        copies[i]->m_children.reserve(parents[i]);
    for (std::size_t i = 0; i < m_vertices->size(); ++i)
    {
        Vertex* source = copies[i].get();
        for (const Vertex* child : (*m_vertices)[i]->m_children)
            copies[child->m_position]->m_children.push_back(source);
    }
    return transposed;
}

void Graph::Visit(Vertex* root, const std::function<void(Vertex&)>& finish)
{
    // The recursive walk, with its frames on the heap: each frame is a vertex and the
    // index of its next child.
    std::vector<std::pair<Vertex*, std::size_t>> stack;
    root->m_visited = true;
    stack.emplace_back(root, 0);
    while (!stack.empty())
    {
        Vertex* vertex = stack.back().first;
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
    for (const boost::shared_ptr<Vertex>& vertex : *m_vertices)
        vertex->m_visited = false;
    m_counter = 0;
    for (const boost::shared_ptr<Vertex>& vertex : *m_vertices)
        if (!vertex->m_visited)
            Visit(vertex.get(), [this](Vertex& done) { done.m_finishTime = ++m_counter; });
}

int Graph::AssignComponents()
{
    for (const boost::shared_ptr<Vertex>& vertex : *m_vertices)
        vertex->m_visited = false;
    int count = 0;
    for (const boost::shared_ptr<Vertex>& vertex : *m_vertices)
        if (!vertex->m_visited)
        {
            ++count;
            Visit(vertex.get(), [count](Vertex& done) { done.m_component = count; });
        }
    return count;
}

void Graph::BuildComponents()
{
    m_components.clear();
    if (m_vertices->empty())
        return;
    const VertexList& vertices = *m_vertices;
    const int count = vertices.back()->m_component;
    std::size_t next = 0;
    for (int number = 1; number <= count; ++number)
    {
        const boost::shared_ptr<Component> component = boost::make_shared<Component>();
        component->first = static_cast<int>(next);
        while (next < vertices.size() && vertices[next]->m_component == number)
            ++next;
        component->end = static_cast<int>(next);
        if (component->end - component->first >= 2)
            component->isCycle = true;
        else if (component->end > component->first)
        {
            const Vertex& single = *vertices[component->first];
            for (const Vertex* child : single.m_children)
                if (child->m_name == single.m_name)
                    component->isCycle = true;
        }
        m_components.push_back(component);
    }
}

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
        m_vertices->swap(byFinishTime);
    }

    // Built from the sorted list, so every child list of the result is in ascending
    // finish time; the copies keep the finish times, so descending is the list reversed.
    const boost::shared_ptr<Graph> result = Transpose();
    VertexList& vertices = *result->m_vertices;
    std::reverse(vertices.begin(), vertices.end());
    const int count = result->AssignComponents();
    // Numbered the other way round, component 1 depends on no other component.
    for (const boost::shared_ptr<Vertex>& vertex : vertices)
        vertex->m_component = count - vertex->m_component + 1;
    // Grouped by component, stably, so the members of one component stay in descending
    // finish time: counted per component, then each vertex put after those before it.
    {
        std::vector<std::size_t> starts(static_cast<std::size_t>(count) + 2, 0);
        for (const boost::shared_ptr<Vertex>& vertex : vertices)
            ++starts[static_cast<std::size_t>(vertex->m_component) + 1];
        for (std::size_t i = 1; i < starts.size(); ++i)
            starts[i] += starts[i - 1];
        VertexList byComponent(vertices.size());
        for (boost::shared_ptr<Vertex>& vertex : vertices)
            byComponent[starts[static_cast<std::size_t>(vertex->m_component)]++] = std::move(vertex);
        vertices.swap(byComponent);
    }
    result->BuildComponents();
    return result;
}

bool Graph::hasCycles() const
{
    for (const boost::shared_ptr<Component>& component : m_components)
        if (component->isCycle)
            return true;
    return false;
}

boost::shared_ptr<std::set<std::wstring>> Graph::CollectReachableNames(const std::wstring& name) const
{
    const auto start =
        std::find_if(m_vertices->begin(), m_vertices->end(),
                     [&name](const boost::shared_ptr<Vertex>& vertex) { return vertex->m_name == name; });
    if (start == m_vertices->end())
        return boost::shared_ptr<std::set<std::wstring>>();

    const boost::shared_ptr<std::set<std::wstring>> names = boost::make_shared<std::set<std::wstring>>();
    // Its own marks, not the vertices': a query leaves the graph as it was.
    std::unordered_set<const Vertex*> seen{start->get()};
    std::vector<const Vertex*> pending{start->get()};
    while (!pending.empty())
    {
        const Vertex* vertex = pending.back();
        pending.pop_back();
        names->insert(vertex->m_name);
        for (const Vertex* child : vertex->m_children)
            if (seen.insert(child).second)
                pending.push_back(child);
    }
    return names;
}

boost::shared_ptr<Graph::VertexList> Graph::GetVertices() const
{
    return m_vertices;
}

boost::shared_ptr<Component> Graph::GetComponent(std::size_t index) const
{
    VELMORA_ASSERT(index < m_components.size());
    return m_components[index];
}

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
        for (int i = component->first; i < component->end; ++i)
            texts.push_back(vertices[static_cast<std::size_t>(i)]->ToString());
        InstallLog::Error(L"Cycle: " + boost::algorithm::join(texts, L", "));
    }
}
