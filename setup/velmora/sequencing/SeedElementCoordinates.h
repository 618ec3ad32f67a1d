// The address of one element in a tree of seed elements (a product sequence, or an
// install or uninstall root sequence).
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <vector>

namespace InstallModel
{
class ISeedElement;
}

/// The path of child indices from the root to an element, with the elements along the
/// path. The first index is always 0 and stands for the root itself; each further index
/// is the position of the next element in the child list of the one before it.
///
/// A value: every operation returns new coordinates and leaves its operand unchanged.
/// Held by shared pointer and copied freely; main thread only.
///
/// Invariant: the index list and the element chain have the same length; the element
/// addressed is the last one of the chain.
class SeedElementCoordinates
{
  public:
    typedef std::vector<unsigned> IndexList;
    typedef std::vector<boost::shared_ptr<InstallModel::ISeedElement>> ElementChain;

    /// Empty coordinates: no index, no element (the parent of the root).
    SeedElementCoordinates();
    /// The root alone: index 0, the root as the chain.
    explicit SeedElementCoordinates(const boost::shared_ptr<InstallModel::ISeedElement>& root);
    /// Copies both lists; lists of different lengths fail the assertion
    /// "indices.size () == elementChain.size()".
    SeedElementCoordinates(const IndexList& indices, const ElementChain& elementChain);
    SeedElementCoordinates(const SeedElementCoordinates& other) = default;
    SeedElementCoordinates& operator=(const SeedElementCoordinates& other) = default;

    /// These coordinates extended by one step. The caller passes the child that sits
    /// at that index; nothing checks it.
    boost::shared_ptr<SeedElementCoordinates> GetChild(
        unsigned index, const boost::shared_ptr<InstallModel::ISeedElement>& child) const;
    /// These coordinates without their last step; the parent of the root is empty.
    /// Empty coordinates fail the assertion "indices.size () > 0".
    boost::shared_ptr<SeedElementCoordinates> GetParent() const;

    /// The element at that depth (0 is the root); past the end throws std::out_of_range.
    boost::shared_ptr<InstallModel::ISeedElement> GetElementAt(std::size_t depth) const;
    /// The element addressed; null for empty coordinates.
    boost::shared_ptr<InstallModel::ISeedElement> GetCurrentElement() const;

    std::size_t Size() const;
    /// The i-th index; past the end throws std::out_of_range.
    unsigned IndexAt(std::size_t i) const;
    const IndexList& Indices() const
    {
        return m_indices;
    }

    /// Same indices and the same element objects along the path.
    bool operator==(const SeedElementCoordinates& other) const;
    bool operator!=(const SeedElementCoordinates& other) const
    {
        return !(*this == other);
    }

  private:
    IndexList m_indices;
    ElementChain m_elementChain;
};
