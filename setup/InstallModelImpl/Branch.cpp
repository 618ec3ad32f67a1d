#include "InstallModelImpl/Branch.h"

#include "InstallModelImpl/SeedArena.h"
#include "setuplib/Assert.h"

namespace InstallModel
{
Branch::Branch(const ElementListPtr<IProductSequence>& childElems)
{
    // Tested before the copy: a null list must end in the assertion, not in a crash.
    VELMORA_ASSERT(childElems.get() != NULL);
    m_childElements = SeedArena::KeepElementList(childElems);
}

ElementListPtr<IProductSequence> Branch::GetChildElements() const
{
    return CopyElementList(m_childElements);
}
} // namespace InstallModel
