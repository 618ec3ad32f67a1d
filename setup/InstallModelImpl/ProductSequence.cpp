#include "InstallModelImpl/ProductSequence.h"

#include "InstallModelImpl/SeedArena.h"
#include "setuplib/Assert.h"

namespace InstallModel
{
ProductSequence::ProductSequence(const ElementListPtr<ISeedElement>& childElems,
                                 const boost::shared_ptr<ICondition>& condition)
{
    // Tested before the copy: a null list must end in the assertion, not in a crash.
    VELMORA_ASSERT(childElems.get() != NULL);
    m_childElements = SeedArena::KeepElementList(childElems);
    m_condition = condition;
}

boost::shared_ptr<ICondition> ProductSequence::GetCondition() const
{
    return m_condition;
}

ElementListPtr<ISeedElement> ProductSequence::GetChildElements() const
{
    return CopyElementList(m_childElements);
}
} // namespace InstallModel
