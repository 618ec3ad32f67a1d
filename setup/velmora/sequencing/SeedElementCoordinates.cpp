/*
 * Every step copies both lists and changes only the end of the copy, so holders of the old
 * coordinates see no difference. Indices and elements are pushed and popped in pairs, which keeps
 * the two lists equally long.
 */
#include "velmora/sequencing/SeedElementCoordinates.h"

#include "InstallModelImpl/ISeedElement.h"
#include "setuplib/Assert.h"

SeedElementCoordinates::SeedElementCoordinates() = default;

SeedElementCoordinates::SeedElementCoordinates(const boost::shared_ptr<InstallModel::ISeedElement>& root)
    : m_indices(1, 0u), m_elementChain(1, root)
{
}

SeedElementCoordinates::SeedElementCoordinates(const IndexList& indices, const ElementChain& elementChain)
    : m_indices(indices), m_elementChain(elementChain)
{
    VELMORA_ASSERT_AS(indices.size() == elementChain.size(), "indices.size () == elementChain.size()", L"");
}

boost::shared_ptr<SeedElementCoordinates> SeedElementCoordinates::GetChild(
    unsigned index, const boost::shared_ptr<InstallModel::ISeedElement>& child) const
{
    boost::shared_ptr<SeedElementCoordinates> result(new SeedElementCoordinates(*this));
    // From 0-2, GetChild(1, child) gives 0-2-1 with three elements in the chain.
    result->m_indices.push_back(index);
    result->m_elementChain.push_back(child);
    return result;
}

boost::shared_ptr<SeedElementCoordinates> SeedElementCoordinates::GetParent() const
{
    // pop_back on an empty vector is undefined, so empty coordinates must stop here.
    VELMORA_ASSERT_AS(!m_indices.empty(), "indices.size () > 0", L"");
    boost::shared_ptr<SeedElementCoordinates> result(new SeedElementCoordinates(*this));
    result->m_indices.pop_back();
    result->m_elementChain.pop_back();
    return result;
}

boost::shared_ptr<InstallModel::ISeedElement> SeedElementCoordinates::GetElementAt(std::size_t depth) const
{
    return m_elementChain.at(depth);
}

boost::shared_ptr<InstallModel::ISeedElement> SeedElementCoordinates::GetCurrentElement() const
{
    // back() on an empty vector is undefined, hence the null for empty coordinates.
    if (m_elementChain.empty())
        return boost::shared_ptr<InstallModel::ISeedElement>();
    return m_elementChain.back();
}

std::size_t SeedElementCoordinates::Size() const
{
    return m_indices.size();
}

unsigned SeedElementCoordinates::IndexAt(std::size_t i) const
{
    return m_indices.at(i);
}

bool SeedElementCoordinates::operator==(const SeedElementCoordinates& other) const
{
    // The chains compare shared pointers, thus addresses: equal paths through two separately built
    // trees are different coordinates, even if the elements have the same content.
    return m_indices == other.m_indices && m_elementChain == other.m_elementChain;
}
