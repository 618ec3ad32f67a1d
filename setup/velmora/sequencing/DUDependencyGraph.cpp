#include "velmora/sequencing/DUDependencyGraph.h"

#include "InstallModelImpl/IRequiredDUData.h"
#include "model/IDUIndex.h"
#include "model/IDeploymentUnit.h"
#include "setuplib/Assert.h"
#include "velmora/sequencing/DUSequencerCommon.h"
#include "velmora/sequencing/Graph.h"
#include "velmora/sequencing/detail/DependencyNodes.h"
#include "velmora/sequencing/detail/VerticesByReference.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace InstallModel;

namespace
{
using SequencingDetail::VerticesByReference;

/// The variants' suffixes, in the order VerticesByReference::Variants keeps them.
const wchar_t* const VariantSuffixes[] = {L"64", L"32", L"nu"};

/// The place of the suffix among VariantSuffixes; None when it is none of them.
std::size_t VariantOf(std::wstring_view suffix)
{
    for (std::size_t v = 0; v < 3; ++v)
        if (suffix == VariantSuffixes[v])
            return v;
    return VerticesByReference::None;
}

/// The vertices of a list of nodes by name. An edge only goes to a name that has a vertex:
/// the ids without a DU get none. A name is "<reference>-<object model>", so the vertices
/// are found by reference, each with its variants, and one look-up serves every variant
/// a requirement may stand for. The nodes must outlive it (their names are kept as views).
class VertexIndex
{
  public:
    static constexpr std::size_t None = VerticesByReference::None;

    explicit VertexIndex(const std::vector<SequencingDetail::DependencyNode>& nodes)
        : m_byReference(nodes.size())
    {
        for (std::size_t i = 0; i < nodes.size(); ++i)
        {
            const std::wstring_view name = nodes[i].id.Text();
            const std::size_t hyphen = name.rfind(L'-');
            const std::size_t variant =
                hyphen == std::wstring_view::npos ? None : VariantOf(name.substr(hyphen + 1));
            if (name.empty())
                m_unnamedVertex = i;
            else if (variant != None)
                m_byReference.Insert(name.substr(0, hyphen)).Set(variant, i);
        }
    }

    /// The vertex of that name; None when there is none.
    std::size_t Named(std::wstring_view name) const
    {
        if (name.empty())
            return m_unnamedVertex;
        const std::size_t hyphen = name.rfind(L'-');
        const std::size_t variant =
            hyphen == std::wstring_view::npos ? None : VariantOf(name.substr(hyphen + 1));
        if (variant == None)
            return None;
        const VerticesByReference::Variants* const found = m_byReference.Find(name.substr(0, hyphen));
        return found ? found->At(variant) : None;
    }

    const VerticesByReference& ByReference() const
    {
        return m_byReference;
    }

  private:
    VerticesByReference m_byReference;
    std::size_t m_unnamedVertex = None;
};

/// Finds the vertices a node's DU requires, in every variant the node's object model may
/// stand for. Keeps its working lists from one node to the next.
class RequirementLookup
{
  public:
    /// The vertices the node's DU requires, in the order of its requirements, into
    /// dependsOn (emptied first).
    void CollectRequiredVertices(const SequencingDetail::DependencyNode& node, const VertexIndex& vertices,
                                 std::vector<std::size_t>& dependsOn)
    {
        constexpr std::size_t None = VertexIndex::None;
        const std::vector<const wchar_t*>& suffixes =
            DUSequencer::GetPossibleObjectModelSuffixes(node.objectModel);
        const boost::shared_ptr<IDeploymentUnit::RequiredDUList> required = node.du->getRequiredDUs();
        dependsOn.clear();
        // Every requirement's slot asked for first, so that their look-ups do not wait for
        // memory one after the other.
        m_references.clear();
        m_hashes.clear();
        for (const boost::shared_ptr<IRequiredDUData>& requirement : *required)
        {
            m_references.push_back(&requirement->refIdInPlace());
            m_hashes.push_back(VerticesByReference::Hash(m_references.back()->Text()));
            vertices.ByReference().Prefetch(m_hashes.back());
        }
        for (std::size_t r = 0; r < m_references.size(); ++r)
        {
            const RefID& reference = *m_references[r];
            if (reference.IsEmpty())
            {
                // Through the constructor, which reports the empty reference.
                for (const wchar_t* suffix : suffixes)
                {
                    const std::size_t vertex = vertices.Named(ResolvedID(reference, suffix).Text());
                    if (vertex != None)
                        dependsOn.push_back(vertex);
                }
                continue;
            }
            // A reference with a core id reads "core-version-locale", lower case: its
            // ResolvedID in a variant is that text, "-" and the suffix.
            const VerticesByReference::Variants* const found =
                vertices.ByReference().Find(reference.Text(), m_hashes[r]);
            if (!found)
                continue;
            for (const wchar_t* suffix : suffixes)
            {
                const std::size_t variant = VariantOf(suffix);
                if (variant != None && found->At(variant) != None)
                    dependsOn.push_back(found->At(variant));
            }
        }
    }

  private:
    /// The records' own ids: the DU's list of requirements keeps them alive meanwhile.
    std::vector<const RefID*> m_references;
    std::vector<std::size_t> m_hashes;
};

/// Whether the vertices' order is the names' plain wide-string order too (always, unless a
/// name holds capitals or revisions differ in length): sorting vertex numbers then sorts
/// by name without reading one.
bool NumbersFollowNameOrder(const std::vector<SequencingDetail::DependencyNode>& nodes)
{
    for (std::size_t i = 1; i < nodes.size(); ++i)
        if (!(nodes[i - 1].id.Text() < nodes[i].id.Text()))
            return false;
    return true;
}

/// The vertices in their names' plain wide-string order (see NumbersFollowNameOrder).
void SortByName(std::vector<std::size_t>& vertices,
                const std::vector<SequencingDetail::DependencyNode>& nodes, bool numbersInNameOrder)
{
    if (numbersInNameOrder)
        std::sort(vertices.begin(), vertices.end());
    else
        std::sort(vertices.begin(), vertices.end(),
                  [&nodes](std::size_t a, std::size_t b) { return nodes[a].id.Text() < nodes[b].id.Text(); });
}

/// The vertices' names: the identifiers' own texts, not copies, so the graph keeps the
/// identifiers, and not the DUs, which are read no more (and let go here).
std::vector<const std::wstring*> NamesInPlace(std::vector<SequencingDetail::DependencyNode>& nodes)
{
    std::vector<const std::wstring*> names;
    names.reserve(nodes.size());
    for (SequencingDetail::DependencyNode& node : nodes)
    {
        node.du = nullptr;
        names.push_back(&node.id.Text());
    }
    return names;
}

/// True when the node's DU and that DU certainly give the node's vertex the same edges
/// (see SameDependencyEdges).
bool SameEdges(const SequencingDetail::DependencyNode& node, const IDeploymentUnit& b)
{
    const IDeploymentUnit& a = *node.du;
    if (&a == &b)
        return true;
    if (node.objectModel != ObjectModel::FromString(b.idInPlace().ObjectModel()))
        return false;
    const boost::shared_ptr<IDeploymentUnit::RequiredDUList> aRequired = a.getRequiredDUs();
    const boost::shared_ptr<IDeploymentUnit::RequiredDUList> bRequired = b.getRequiredDUs();
    if (!aRequired || !bRequired || aRequired->size() != bRequired->size())
        return false;
    for (std::size_t r = 0; r < aRequired->size(); ++r)
    {
        const IRequiredDUData* const aRequirement = (*aRequired)[r].get();
        const IRequiredDUData* const bRequirement = (*bRequired)[r].get();
        if (!aRequirement || !bRequirement)
            return false;
        const RefID& aReference = aRequirement->refIdInPlace();
        if (aReference.IsEmpty() || aReference.Text() != bRequirement->refIdInPlace().Text())
            return false;
    }
    return true;
}

/// Whether id.GetResolvedID() has that text, found without making it: the ResolvedID is
/// the id's text but the comma and revision that end it, lower-cased.
bool HasResolvedText(const RevisionedID& id, const std::wstring& resolved)
{
    const std::wstring& text = id.Text();
    if (text.empty())
        return resolved.empty();
    if (text.size() != resolved.size() + 1 + id.Revision().size())
        return false;
    for (std::size_t i = 0; i < resolved.size(); ++i)
    {
        wchar_t c = text[i];
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c + (L'a' - L'A'));
        if (c != resolved[i])
            return false;
    }
    return true;
}
} // namespace

namespace SequencingDetail
{
std::vector<DependencyNode> CollectDependencyNodes(const std::set<RevisionedID>& duIds,
                                                   const IDUIndex& duIndex,
                                                   const std::vector<const IDeploymentUnit*>& known)
{
    std::vector<DependencyNode> nodes;
    nodes.reserve(duIds.size());
    std::size_t read = 0;
    for (const RevisionedID& id : duIds)
    {
        const IDeploymentUnit* const du = read < known.size() ? known[read] : duIndex.getDU(id).get();
        ++read;
        if (du)
            nodes.push_back(DependencyNode{id.GetResolvedID(), du,
                                           ObjectModel::FromString(du->idInPlace().ObjectModel())});
    }
    // The set's order is the ResolvedIDs' too unless revisions differ in length: then sort.
    const auto byId = [](const DependencyNode& a, const DependencyNode& b) { return a.id < b.id; };
    if (!std::is_sorted(nodes.begin(), nodes.end(), byId))
        std::stable_sort(nodes.begin(), nodes.end(), byId);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i)
    {
        if (i + 1 < nodes.size() && !(nodes[i].id < nodes[i + 1].id))
            continue;
        if (kept != i)
            nodes[kept] = std::move(nodes[i]);
        ++kept;
    }
    nodes.resize(kept);
    return nodes;
}

bool SameDependencyEdges(const std::vector<DependencyNode>& first, const std::vector<DependencyNode>& second)
{
    if (first.size() != second.size())
        return false;
    for (std::size_t i = 0; i < first.size(); ++i)
    {
        // The names are the vertices and what the requirements are matched against.
        if (first[i].id.Text() != second[i].id.Text() || !SameEdges(first[i], *second[i].du))
            return false;
    }
    return true;
}

bool SameDependencyEdges(const std::vector<DependencyNode>& first, const std::set<RevisionedID>& duIds,
                         const IDUIndex& duIndex, std::vector<DependencyNode>& second)
{
    // The ids with a DU, read in order, naming first's vertices one by one: the names then
    // rise as first's do, so listing them would neither sort nor drop one, and the list
    // would be what was read.
    std::vector<const IDeploymentUnit*> read;
    read.reserve(duIds.size());
    std::size_t next = 0;
    bool same = true;
    for (const RevisionedID& id : duIds)
    {
        const IDeploymentUnit* const du = duIndex.getDU(id).get();
        read.push_back(du);
        if (!du)
            continue;
        if (next == first.size() || !HasResolvedText(id, first[next].id.Text()) ||
            !SameEdges(first[next], *du))
        {
            same = false;
            break;
        }
        ++next;
    }
    if (same && next == first.size())
        return true;
    // Otherwise the list, as it would have been made, without asking the index again.
    second = CollectDependencyNodes(duIds, duIndex, read);
    return SameDependencyEdges(first, second);
}

boost::shared_ptr<Graph> BuildDependencyGraph(
    const boost::shared_ptr<std::vector<DependencyNode>>& identifiers)
{
    std::vector<DependencyNode>& nodes = *identifiers;
    const VertexIndex vertices(nodes);
    const bool numbersInNameOrder = NumbersFollowNameOrder(nodes);
    // Every vertex's edges in one array, in vertex order: the vertices its DU requires, in
    // the names' plain wide-string order, each once.
    std::vector<std::size_t> starts;
    starts.reserve(nodes.size() + 1);
    starts.push_back(0);
    std::vector<std::size_t> targets;
    RequirementLookup lookup;
    std::vector<std::size_t> dependsOn;
    for (const DependencyNode& node : nodes)
    {
        lookup.CollectRequiredVertices(node, vertices, dependsOn);
        SortByName(dependsOn, nodes, numbersInNameOrder);
        targets.insert(targets.end(), dependsOn.begin(), std::unique(dependsOn.begin(), dependsOn.end()));
        starts.push_back(targets.size());
    }
    return Graph::ComponentGraph(identifiers, NamesInPlace(nodes), starts, targets);
}
} // namespace SequencingDetail

namespace DUSequencer
{

boost::shared_ptr<Graph> BuildDUDependencyGraph(const boost::shared_ptr<std::set<RevisionedID>>& duIds,
                                                const boost::shared_ptr<IDUIndex>& duIndex)
{
    VELMORA_ASSERT(duIds.get() != NULL);
    VELMORA_ASSERT(duIndex.get() != NULL);
    return SequencingDetail::BuildDependencyGraph(
        boost::make_shared<std::vector<SequencingDetail::DependencyNode>>(
            SequencingDetail::CollectDependencyNodes(*duIds, *duIndex)));
}
} // namespace DUSequencer
