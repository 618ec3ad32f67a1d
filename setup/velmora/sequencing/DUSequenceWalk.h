// The walk over a DU root sequence in run order, its leaves depth first, and how two
// positions in it compare: what runs a root sequence, recovers its resume data and counts
// its progress steps walks through.
#pragma once

#include <boost/shared_ptr.hpp>
#include <vector>

class SeedElementCoordinates;

namespace InstallModel
{
class IRootSequence;
}

// A position in a root sequence is a SeedElementCoordinates value whose root is the
// root sequence. Root sequences and result sequences are containers (their child list
// is the child-element list: before, own, after); every other element is a leaf. Only
// leaves run, in depth-first order; a container without leaves is passed over.

namespace DUSequenceWalk
{
/// The first leaf at or below a root or result sequence; empty coordinates when it
/// holds none. Any other element logs "DUSequenceExecutor::GetFirstNonSequenceDescendant:
/// Expecting a root or result sequence." and fails an assertion.
boost::shared_ptr<SeedElementCoordinates> GetFirstNonSequenceDescendant(
    const boost::shared_ptr<SeedElementCoordinates>& coordinates);

/// The next leaf after the given position in run order; empty coordinates after the
/// last. A parent that is no root or result sequence logs an Error line and ends the
/// walk (empty coordinates).
boost::shared_ptr<SeedElementCoordinates> GetNextLeaf(
    const boost::shared_ptr<SeedElementCoordinates>& coordinates);

/// The first leaf of the root sequence (GetFirstNonSequenceDescendant of its own
/// position); empty coordinates when it holds none.
boost::shared_ptr<SeedElementCoordinates> GetFirstLeaf(
    const boost::shared_ptr<InstallModel::IRootSequence>& rootSequence);

/// The result actions among the leaves, in run order (property elements not counted).
int CountResultActions(const boost::shared_ptr<InstallModel::IRootSequence>& rootSequence);

/// True when the position comes after the recorded one in run order: at the first
/// index that differs, the greater one is after; with no difference over the shorter
/// length, the longer list (a descendant) is after. Equal positions are not.
bool IsCoordinateAfter(const boost::shared_ptr<SeedElementCoordinates>& coordinates,
                       const std::vector<int>& recordedPosition);
} // namespace DUSequenceWalk
