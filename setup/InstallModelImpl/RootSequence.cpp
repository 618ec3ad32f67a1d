/*
 * Builds a typed root sequence either from a finished child list, which it copies, or with an
 * empty list to be filled later.
 */
#include "InstallModelImpl/RootSequence.h"

#include "InstallModelImpl/SeedArena.h"
#include "setuplib/Assert.h"

namespace InstallModel
{
RootSequence::RootSequence(RootSequenceType type, const boost::shared_ptr<RevisionedID>& sourceDU,
                           const ElementListPtr<IDUSeedElement>& childElems)
    : DUSeedElement(sourceDU), m_type(type)
{
    // Must come before KeepElementList, which dereferences the list.
    VELMORA_ASSERT(childElems.get() != NULL);
    m_childElements = SeedArena::KeepElementList(childElems);
}

RootSequence::RootSequence(RootSequenceType type, const boost::shared_ptr<RevisionedID>& sourceDU)
    : DUSeedElement(sourceDU), m_type(type), m_childElements(new ElementList<IDUSeedElement>())
{
}

RootSequenceType RootSequence::GetRootSequenceType() const
{
    return m_type;
}

ElementListPtr<IDUSeedElement> RootSequence::GetChildElements() const
{
    // Hands out the held list itself, so elements a caller adds through it become children of this
    // sequence.
    return m_childElements;
}
} // namespace InstallModel
