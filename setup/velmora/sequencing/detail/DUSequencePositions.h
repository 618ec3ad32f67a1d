// The two answers about positions that the walk over a DU root sequence and the run over
// it share. Private to the sequencing layer.
#pragma once

#include "velmora/sequencing/SeedElementCoordinates.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

namespace SequencingDetail
{
/// True for no position: null or empty coordinates.
inline bool IsEmpty(const boost::shared_ptr<SeedElementCoordinates>& coordinates)
{
    return !coordinates || coordinates->Size() == 0;
}

/// The position past the last leaf.
inline boost::shared_ptr<SeedElementCoordinates> EmptyCoordinates()
{
    return boost::make_shared<SeedElementCoordinates>();
}
} // namespace SequencingDetail
