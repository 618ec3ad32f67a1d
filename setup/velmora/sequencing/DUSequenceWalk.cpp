/*
 * Finds the leaves of a root sequence one at a time from position values alone, so a walk keeps no
 * state between calls and can be taken up from a stored position. GetFirstLeaf opens a walk and
 * GetNextLeaf carries it on until it returns empty coordinates; CountResultActions is such a loop.
 * Both go down through GetFirstNonSequenceDescendant, and ContainerChildren supplies the child
 * lists for the way down and for the look at later siblings. IsCoordinateAfter stands apart: it
 * compares index paths without reading elements.
 */
#include "velmora/sequencing/DUSequenceWalk.h"

#include "InstallModelImpl/IResultSequence.h"
#include "InstallModelImpl/IRootSequence.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "velmora/sequencing/SeedElementCoordinates.h"
#include "velmora/sequencing/detail/DUSequencePositions.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

using InstallModel::ElementListPtr;
using InstallModel::IDUSeedElement;
using InstallModel::ISeedElement;
using InstallModel::SeedElementType;

namespace DUSequenceWalk
{
namespace
{
using SequencingDetail::EmptyCoordinates;
using SequencingDetail::IsEmpty;

bool IsContainer(const boost::shared_ptr<ISeedElement>& element)
{
    const SeedElementType type = element->GetType();
    return type == SeedElementType::RootSequence || type == SeedElementType::ResultSequence;
}

/// The child list of a root or result sequence; null for any other element.
ElementListPtr<IDUSeedElement> ContainerChildren(const boost::shared_ptr<ISeedElement>& element)
{
    // The type tag picks the cast and its result is used unchecked, so an element that reports one
    // of these types has to implement the matching interface.
    switch (element->GetType())
    {
    case SeedElementType::RootSequence:
        return boost::dynamic_pointer_cast<InstallModel::IRootSequence>(element)->GetChildElements();
    case SeedElementType::ResultSequence:
        return boost::dynamic_pointer_cast<InstallModel::IResultSequence>(element)->GetChildElements();
    default:
        return ElementListPtr<IDUSeedElement>();
    }
}
} // namespace

boost::shared_ptr<SeedElementCoordinates> GetFirstNonSequenceDescendant(
    const boost::shared_ptr<SeedElementCoordinates>& coordinates)
{
    VELMORA_ASSERT(!IsEmpty(coordinates));
    const ElementListPtr<IDUSeedElement> children = ContainerChildren(coordinates->GetCurrentElement());
    if (!children)
    {
        InstallLog::Error(
            L"DUSequenceExecutor::GetFirstNonSequenceDescendant: Expecting a root or result sequence.");
        VELMORA_FAIL(L"The position given is no root or result sequence.");
    }
    // A nested sequence without leaves yields empty coordinates and the loop moves on: for an
    // empty sequence followed by an action, the action's position at index 1 is returned.
    for (std::size_t i = 0; i < children->size(); ++i)
    {
        const boost::shared_ptr<IDUSeedElement>& child = (*children)[i];
        const boost::shared_ptr<SeedElementCoordinates> descendant =
            coordinates->GetChild(static_cast<unsigned>(i), child);
        if (child->GetType() != SeedElementType::ResultSequence)
            return descendant;
        const boost::shared_ptr<SeedElementCoordinates> leaf = GetFirstNonSequenceDescendant(descendant);
        if (!IsEmpty(leaf))
            return leaf;
    }
    return EmptyCoordinates();
}

boost::shared_ptr<SeedElementCoordinates> GetNextLeaf(
    const boost::shared_ptr<SeedElementCoordinates>& coordinates)
{
    VELMORA_ASSERT(!IsEmpty(coordinates));
    boost::shared_ptr<SeedElementCoordinates> current = coordinates;
    // Leaves inside a container come after the container's own position, so the way down is tried
    // first; a leaf, or a container without leaves, goes straight to the search among later
    // siblings.
    if (IsContainer(current->GetCurrentElement()))
    {
        const boost::shared_ptr<SeedElementCoordinates> leaf = GetFirstNonSequenceDescendant(current);
        if (!IsEmpty(leaf))
            return leaf;
    }
    // Each round looks to the right of current and then climbs one level. From path 1,2 under a
    // parent of three children nothing is left, so current becomes path 1 and the search resumes
    // at index 2 one level up.
    for (;;)
    {
        const boost::shared_ptr<SeedElementCoordinates> parent = current->GetParent();
        if (IsEmpty(parent))
            return parent;
        // Read after the parent check, since Size() - 1 would wrap around on a path without
        // indexes.
        const unsigned index = current->IndexAt(current->Size() - 1);
        const ElementListPtr<IDUSeedElement> siblings = ContainerChildren(parent->GetCurrentElement());
        if (!siblings)
        {
            // Log readers know the line by the walk's old name.
            InstallLog::Error(
                L"GetNextActionableSequenceElement: expecting root or result sequence element as parent.");
            return EmptyCoordinates();
        }
        for (std::size_t j = index + 1; j < siblings->size(); ++j)
        {
            const boost::shared_ptr<IDUSeedElement>& sibling = (*siblings)[j];
            const boost::shared_ptr<SeedElementCoordinates> next =
                parent->GetChild(static_cast<unsigned>(j), sibling);
            if (!IsContainer(sibling))
                return next;
            const boost::shared_ptr<SeedElementCoordinates> leaf = GetFirstNonSequenceDescendant(next);
            if (!IsEmpty(leaf))
                return leaf;
        }
        current = parent;
    }
}

boost::shared_ptr<SeedElementCoordinates> GetFirstLeaf(
    const boost::shared_ptr<InstallModel::IRootSequence>& rootSequence)
{
    return GetFirstNonSequenceDescendant(
        boost::make_shared<SeedElementCoordinates>(boost::shared_ptr<ISeedElement>(rootSequence)));
}

int CountResultActions(const boost::shared_ptr<InstallModel::IRootSequence>& rootSequence)
{
    VELMORA_ASSERT(rootSequence);
    int count = 0;
    for (boost::shared_ptr<SeedElementCoordinates> position = GetFirstLeaf(rootSequence); !IsEmpty(position);
         position = GetNextLeaf(position))
    {
        if (position->GetCurrentElement()->GetType() == SeedElementType::ResultAction)
            ++count;
    }
    return count;
}

bool IsCoordinateAfter(const boost::shared_ptr<SeedElementCoordinates>& coordinates,
                       const std::vector<int>& recordedPosition)
{
    VELMORA_ASSERT(coordinates);
    const std::size_t common = std::min(coordinates->Size(), recordedPosition.size());
    for (std::size_t i = 0; i < common; ++i)
    {
        // Widening both to a signed type keeps a negative recorded entry below index 0; as an
        // unsigned value it would be the larger one.
        const long long index = coordinates->IndexAt(i);
        const long long recorded = recordedPosition[i];
        if (index != recorded)
            return index > recorded;
    }
    // Path 1,2 against the recorded 1,2,0 is not after, while the reverse is; an empty record puts
    // a position with at least one index after it.
    return coordinates->Size() > recordedPosition.size();
}
} // namespace DUSequenceWalk
