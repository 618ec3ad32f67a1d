#include "velmora/sequencing/ProductSequenceExecutor.h"

#include "velmora/sequencing/SequenceExecutor.h"

namespace ProductSequenceExecutor
{
std::wstring FormatCoordinatesText(const boost::shared_ptr<SeedElementCoordinates>& coordinates)
{
    return L"<" + JoinCoordinateIndices(coordinates, L", ") + L">";
}
} // namespace ProductSequenceExecutor
