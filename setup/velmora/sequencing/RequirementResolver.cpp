/*
 * Answers which DU a reference leads to in an object model, and remembers the answers so that the
 * index is asked about a reference's text once for all object models. References are interned by
 * text and DUs by address, each through its own open-addressing table with linear probing that is
 * kept at most half full. LookUp joins the two by storing in a reference the nodes of the DUs
 * found. ReadRequirements then interns what a node's DU requires and appends it to one shared
 * list, of which the node keeps its range.
 */
#include "velmora/sequencing/detail/RequirementResolver.h"

#include "InstallModelImpl/IRequiredDUData.h"
#include "model/IDUIndex.h"
#include "model/IDeploymentUnit.h"
#include "setuplib/Assert.h"

#include <functional>
#include <limits>
#include <string>
#include <utility>

namespace SequencingDetail
{
using InstallModel::IDeploymentUnit;

namespace
{
/// The number of slots that keeps a table of that many entries at most half full.
std::size_t SlotsFor(std::size_t entries)
{
    // The result is a power of two, because the tables turn a hash into a place with "& (size -
    // 1)". For 20 entries it goes 16, 32, 64 and stops, since 64 is not below 40.
    std::size_t slots = 16;
    while (slots < 2 * entries)
        slots *= 2;
    return slots;
}

std::size_t PointerHash(const void* pointer)
{
    // The low bits of an object's address are alike for all: the multiplication carries
    // every bit into the upper half, which the shift brings down.
    const std::uint64_t bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 20);
}
} // namespace

// With this size the node table does not grow until there are more than expectedDUs nodes. The
// reference table may grow sooner, since several references can lead to one DU or to none.
RequirementResolver::RequirementResolver(boost::shared_ptr<InstallModel::IDUIndex> duIndex,
                                         std::size_t expectedDUs)
    : m_duIndex(std::move(duIndex)), m_referenceSlots(SlotsFor(expectedDUs)),
      m_nodeSlots(SlotsFor(expectedDUs))
{
    VELMORA_ASSERT(m_duIndex.get() != NULL);
}

RequirementResolver::Node* RequirementResolver::Find(const RefID& reference,
                                                     ObjectModel::ObjectModel objectModel)
{
    const std::size_t slot = Slot(objectModel);
    return Resolve(Intern(reference, Hash(reference.Text())), slot);
}

const IDeploymentUnit* RequirementResolver::FindResolved(const ResolvedID& id)
{
    const int model = ModelOf(id.ObjectModel());
    // ModelOf gives 3 for a suffix that is none of the three. Slot would fail its assertion on
    // that, so such an id goes straight to the index.
    if (model > ObjectModel::nu)
        return m_duIndex->getDUForResolvedID(id).get();
    Node* const node = Find(id.GetRefID(), static_cast<ObjectModel::ObjectModel>(model));
    if (!node)
        return nullptr;
    // Asking for a neutral DU has no fall-back; asking for 32 or 64 falls back to one.
    if (model == ObjectModel::nu)
        return node->du;
    // A negative value means the DU's own object model has not been read yet; it is compared as
    // text once and then kept in the node.
    if (node->ownObjectModel < 0)
        node->ownObjectModel = static_cast<signed char>(ModelOf(node->du->idInPlace().ObjectModel()));
    // A request for 32 that fell back to a neutral DU ends here as null, because the id asked for
    // names exactly the 32 one.
    return node->ownObjectModel == model ? node->du : nullptr;
}

int RequirementResolver::ModelOf(const std::wstring& suffix)
{
    // Letter case aside, as the index compares object models.
    for (const ObjectModel::ObjectModel model : {ObjectModel::_64, ObjectModel::_32, ObjectModel::nu})
        if (CompareIdStrings(suffix, ObjectModel::ToSuffix(model)) == 0)
            return model;
    return 3;
}

std::size_t RequirementResolver::Slot(ObjectModel::ObjectModel objectModel)
{
    const std::size_t slot = static_cast<std::size_t>(objectModel);
    VELMORA_ASSERT_MSG(slot < 3, L"Not an object model: " + std::to_wstring(static_cast<int>(objectModel)));
    return slot;
}

std::size_t RequirementResolver::Hash(std::wstring_view text)
{
    return std::hash<std::wstring_view>()(text);
}

// Gives the one Reference for a text, adding it when it is new. The hash must be Hash of that same
// text. ReadRequirements stores the address of the result, so m_references must not move its
// elements when it grows.
template <class Id> RequirementResolver::Reference& RequirementResolver::Intern(Id&& id, std::size_t hash)
{
    const std::wstring_view text = id.Text();
    const std::uint32_t tag = Tag(hash);
    const std::size_t mask = m_referenceSlots.size() - 1;
    for (std::size_t place = hash & mask;; place = (place + 1) & mask)
    {
        ReferenceSlot& slot = m_referenceSlots[place];
        // Slots hold the position in m_references plus one, so that 0 can mean a free slot: the
        // first reference is number 1 and is read back at index 0. A free slot ends the search,
        // which works because entries are never removed singly.
        if (slot.reference == 0)
            break;
        // The tag is compared first to avoid reading the text of most other entries; equal tags
        // still need the text comparison below.
        if (slot.tag != tag)
            continue;
        Reference& known = m_references[slot.reference - 1];
        if (known.id.Text() == text)
            return known;
    }
    VELMORA_ASSERT(m_references.size() < std::numeric_limits<std::uint32_t>::max() - 1);
    m_references.emplace_back(std::forward<Id>(id), hash);
    // GrowReferences places every reference, the new one included, so only the other branch
    // inserts it. With 16 slots the ninth reference makes 18 > 16 and doubles the table.
    if (2 * m_references.size() > m_referenceSlots.size())
        GrowReferences();
    else
        for (std::size_t place = hash & mask;; place = (place + 1) & mask)
            if (m_referenceSlots[place].reference == 0)
            {
                m_referenceSlots[place] = ReferenceSlot{tag, static_cast<std::uint32_t>(m_references.size())};
                break;
            }
    return m_references.back();
}

void RequirementResolver::GrowReferences()
{
    // A place depends on the mask, so every entry is placed anew. The hash kept in the reference
    // saves hashing its text again, and no texts are compared because all are distinct.
    m_referenceSlots.assign(2 * m_referenceSlots.size(), ReferenceSlot());
    const std::size_t mask = m_referenceSlots.size() - 1;
    std::uint32_t number = 0;
    for (const Reference& reference : m_references)
    {
        ++number;
        for (std::size_t place = reference.hash & mask;; place = (place + 1) & mask)
            if (m_referenceSlots[place].reference == 0)
            {
                m_referenceSlots[place] = ReferenceSlot{Tag(reference.hash), number};
                break;
            }
    }
}

// DUs are told apart by address. The nodes keep plain pointers, so a DU must stay alive as long as
// its node is used.
RequirementResolver::Node& RequirementResolver::NodeFor(const IDeploymentUnit& du)
{
    const std::size_t mask = m_nodeSlots.size() - 1;
    for (std::size_t place = PointerHash(&du) & mask;; place = (place + 1) & mask)
    {
        NodeSlot& slot = m_nodeSlots[place];
        if (slot.du == &du)
            return *slot.node;
        if (slot.du)
            continue;
        Node& added = m_nodes.emplace_back(du);
        slot = NodeSlot{&du, &added};
        // Growing replaces the slots, so "slot" must not be used after this; "added" stays valid
        // because it refers to the node in m_nodes.
        if (2 * m_nodes.size() > m_nodeSlots.size())
            GrowNodes();
        return added;
    }
}

void RequirementResolver::GrowNodes()
{
    m_nodeSlots.assign(2 * m_nodeSlots.size(), NodeSlot());
    const std::size_t mask = m_nodeSlots.size() - 1;
    for (Node& node : m_nodes)
        for (std::size_t place = PointerHash(node.du) & mask;; place = (place + 1) & mask)
            if (!m_nodeSlots[place].du)
            {
                m_nodeSlots[place] = NodeSlot{node.du, &node};
                break;
            }
}

void RequirementResolver::LookUp(Reference& reference)
{
    // Every object model at once: walks in different object models (an instance's neutral
    // references, an update's closures in the default object model) look up one reference.
    boost::shared_ptr<IDeploymentUnit> dus[3];
    m_duIndex->getDUsForObjectModels(reference.id, dus);
    // One node per DU: walks through different references to one DU meet at it.
    for (std::size_t slot = 0; slot < 3; ++slot)
        if (dus[slot])
            reference.found[slot] = &NodeFor(*dus[slot]);
    // Set even when no DU was found, so that a known miss differs from a reference not yet looked
    // up.
    reference.lookedUp = true;
}

void RequirementResolver::ReadRequirements(Node& node)
{
    // Set before the list is fetched, so a DU without a list counts as read too.
    node.requirementsRead = true;
    VELMORA_ASSERT(m_requirements.size() < std::numeric_limits<std::uint32_t>::max());
    // The node's requirements lie side by side in m_requirements: with 5 entries there already and
    // 3 non-null requirements, first is 5 and count is 3. Nothing else may append to the list
    // until the count is taken.
    node.firstRequirement = static_cast<std::uint32_t>(m_requirements.size());
    const boost::shared_ptr<IDeploymentUnit::RequiredDUList> required = node.du->getRequiredDUs();
    if (!required)
        return;
    // Every requirement's slot asked for first, so that their look-ups wait for memory
    // together instead of one after the other.
    m_readIds.clear();
    m_readHashes.clear();
    for (const boost::shared_ptr<InstallModel::IRequiredDUData>& requirement : *required)
        if (requirement)
        {
            m_readIds.push_back(&requirement->refIdInPlace());
            m_readHashes.push_back(Hash(m_readIds.back()->Text()));
            // Only a hint to the processor. If Intern grows the table below, the remaining hints
            // are wasted, but the places are computed again from the new size.
            __builtin_prefetch(&m_referenceSlots[m_readHashes.back() & (m_referenceSlots.size() - 1)]);
        }
    for (std::size_t i = 0; i < m_readIds.size(); ++i)
        m_requirements.push_back(&Intern(*m_readIds[i], m_readHashes[i]));
    node.requirementCount = static_cast<std::uint32_t>(m_requirements.size() - node.firstRequirement);
}
} // namespace SequencingDetail
