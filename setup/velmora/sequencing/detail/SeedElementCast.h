// The cast of a DU seed element to the interface its type code names, for the walks of
// the DU sequencer over a DU's root sequences. Private to the sequencing layer.
#pragma once

#include "InstallModelImpl/IDUSeedElement.h"
#include "setuplib/Assert.h"

#include <boost/pointer_cast.hpp>
#include <boost/shared_ptr.hpp>

namespace SequencingDetail
{
/// The element through the interface its type code names; the codes are fixed by the
/// interfaces, so a failed cast is a broken invariant.
template <class Interface>
boost::shared_ptr<Interface> As(const boost::shared_ptr<InstallModel::IDUSeedElement>& element)
{
    const boost::shared_ptr<Interface> cast = boost::dynamic_pointer_cast<Interface>(element);
    VELMORA_ASSERT(cast.get() != NULL);
    return cast;
}
} // namespace SequencingDetail
