// What one install state's DU index finds for the requirements of its DUs, looked up once
// and kept for every walk of the sequencer over them. Private to the sequencing layer.
#pragma once

#include "setuplib/DUID.h"
#include "setuplib/ObjectModel.h"

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace InstallModel
{
class IDeploymentUnit;
class IDUIndex;
} // namespace InstallModel

namespace SequencingDetail
{
/// The requirement look-ups of one state, shared by the walks made over it: the product
/// closures of its installed instances and the update calculation's closures.
///
/// A reference is looked up (IDUIndex::getDUsForObjectModels: every object model at once)
/// once per exact text; a DU's requirements are read once, and each of them is looked up
/// when a walk first follows it. A walk follows a DU's requirements in order, within the
/// object model it was started in, and enters each DU at most once per object model: each
/// walk has its own number, and a DU keeps per object model the number of the last walk that
/// entered it, so walks over the same DUs need no memory of their own.
///
/// Holds the index, which keeps the DUs alive: the DUs are held by raw pointers. The index
/// must not change while the resolver is used. Not for use by several threads at once.
///
/// Invariants: (1) one reference per text and one node per DU; (2) each table is at most
/// half full, so every probe ends at a free slot; (3) a node whose requirements were read
/// owns the run [firstRequirement, firstRequirement + requirementCount) of m_requirements.
class RequirementResolver
{
  public:
    struct Reference;

    /// A DU the index found, with what the walks keep of it.
    struct Node
    {
        explicit Node(const InstallModel::IDeploymentUnit& du_) : du(&du_)
        {
        }

        const InstallModel::IDeploymentUnit* du;
        /// The references of its requirements in order, null requirement entries left out,
        /// once read (requirementsRead): a run of the resolver's list.
        std::uint32_t firstRequirement = 0;
        std::uint32_t requirementCount = 0;
        bool requirementsRead = false;
        /// By object model: the number of the last walk that entered it there (0: none).
        unsigned walkedBy[3] = {0, 0, 0};
        /// The object model of the DU's own id, once asked for (FindResolved): its value, 3
        /// for another text; -1 before.
        signed char ownObjectModel = -1;
    };

    /// A reference text and, by object model, what the index finds for it.
    struct Reference
    {
        Reference(RefID id_, std::size_t hash_) : id(std::move(id_)), hash(hash_)
        {
        }

        RefID id;
        std::size_t hash;
        /// By object model, once looked up: the node of the DU found, null for none.
        Node* found[3] = {nullptr, nullptr, nullptr};
        bool lookedUp = false;
    };

    /// The index must not be null. expectedDUs sizes the tables ahead (a hint).
    RequirementResolver(boost::shared_ptr<InstallModel::IDUIndex> duIndex, std::size_t expectedDUs = 0);
    RequirementResolver(const RequirementResolver&) = delete;
    RequirementResolver& operator=(const RequirementResolver&) = delete;

    /// The index the resolver answers from.
    const InstallModel::IDUIndex& Index() const
    {
        return *m_duIndex;
    }

    /// What the index finds for the reference in the object model; null for none. An object
    /// model outside the enumeration is a fatal assertion.
    Node* Find(const RefID& reference, ObjectModel::ObjectModel objectModel);

    /// What IDUIndex::getDUForResolvedID finds for the id (its first revision), through the
    /// look-up of its reference: the DU the reference finds in the id's object model when
    /// that DU is of that object model, not the neutral fall-back. By the index's contract
    /// the first DU of a reference in an object model is the first revision of that variant.
    /// An id whose object model is none of "32", "64", "nu" is asked of the index itself.
    const InstallModel::IDeploymentUnit* FindResolved(const ResolvedID& id);

    /// A walk number no walk of this resolver had before.
    unsigned NewWalk()
    {
        return ++m_walks;
    }

    /// Enters start and then, depth first, the DUs that its requirements find in the object
    /// model, in requirement order, and so on, each DU at most once per walk number and
    /// object model (start included: a DU the walk entered before is not entered again).
    /// visit(const IDeploymentUnit&) is called for each DU entered, in the order entered; it
    /// must not walk this resolver itself.
    template <class Visit>
    void Walk(Node& start, ObjectModel::ObjectModel objectModel, unsigned walk, Visit&& visit)
    {
        const std::size_t slot = Slot(objectModel);
        m_pending.assign(1, &start);
        while (!m_pending.empty())
        {
            Node& node = *m_pending.back();
            m_pending.pop_back();
            if (node.walkedBy[slot] == walk)
                continue;
            node.walkedBy[slot] = walk;
            visit(*node.du);
            if (!node.requirementsRead)
                ReadRequirements(node);
            Reference* const* const requirements = m_requirements.data() + node.firstRequirement;
            for (std::uint32_t i = 0; i < node.requirementCount; ++i)
                __builtin_prefetch(requirements[i]);
            // Pushed last first, so that they are entered in requirement order.
            for (std::uint32_t i = node.requirementCount; i-- > 0;)
                if (Node* next = Resolve(*requirements[i], slot))
                    m_pending.push_back(next);
        }
    }

  private:
    /// A slot of the table of references: the reference's number + 1 (0: free) and the
    /// upper half of its hash, which the slot's place does not already give.
    struct ReferenceSlot
    {
        std::uint32_t tag = 0;
        std::uint32_t reference = 0;
    };
    /// A slot of the table of nodes (du null: free).
    struct NodeSlot
    {
        const InstallModel::IDeploymentUnit* du = nullptr;
        Node* node = nullptr;
    };

    static std::size_t Slot(ObjectModel::ObjectModel objectModel);
    /// The value of the object model that suffix names, 3 for another text.
    static int ModelOf(const std::wstring& suffix);
    static std::size_t Hash(std::wstring_view text);
    static std::uint32_t Tag(std::size_t hash)
    {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
    }

    /// The reference of that text (whose Hash is given), added when new from the identifier,
    /// which it moves from only then.
    template <class Id> Reference& Intern(Id&& id, std::size_t hash);
    void GrowReferences();
    Node& NodeFor(const InstallModel::IDeploymentUnit& du);
    void GrowNodes();

    Node* Resolve(Reference& reference, std::size_t slot)
    {
        if (!reference.lookedUp)
            LookUp(reference);
        return reference.found[slot];
    }
    void LookUp(Reference& reference);
    void ReadRequirements(Node& node);

    boost::shared_ptr<InstallModel::IDUIndex> m_duIndex;
    /// The references and nodes, which never move: the walks point at them.
    std::deque<Reference> m_references;
    std::deque<Node> m_nodes;
    /// Every node's requirements, a run per node in the order read.
    std::vector<Reference*> m_requirements;
    /// Open-addressed tables: the references by text, the nodes by DU.
    std::vector<ReferenceSlot> m_referenceSlots;
    std::vector<NodeSlot> m_nodeSlots;
    unsigned m_walks = 0;
    std::vector<Node*> m_pending;
    /// A DU's requirements while they are read: the records' own ids, which the DU's list
    /// keeps alive meanwhile.
    std::vector<const RefID*> m_readIds;
    std::vector<std::size_t> m_readHashes;
};
} // namespace SequencingDetail
