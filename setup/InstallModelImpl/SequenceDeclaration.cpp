/*
 * Holds a declared sequence: its required id, optional before and after texts, and its own list of
 * child elements.
 */
#include "InstallModelImpl/SequenceDeclaration.h"

#include "InstallModelImpl/SeedArena.h"
#include "setuplib/Assert.h"

namespace InstallModel
{
SequenceDeclaration::SequenceDeclaration(const boost::shared_ptr<RevisionedID>& sourceDU,
                                         const WStringPtr& id, const WStringPtr& before,
                                         const WStringPtr& after,
                                         const ElementListPtr<IDUSeedElement>& childElems)
    : DUSeedElement(sourceDU)
{
    // Both checks come before any member is set, and the id is tested first, so with both null the
    // id's assertion is the one reported.
    VELMORA_ASSERT(id.get() != NULL);
    VELMORA_ASSERT(childElems.get() != NULL);
    m_id = id;
    m_before = before;
    m_after = after;
    // The list is new but its elements are shared: adding to the caller's list later does not
    // change this one.
    m_childElements = SeedArena::KeepElementList(childElems);
}

WStringPtr SequenceDeclaration::GetId() const
{
    return m_id;
}

WStringPtr SequenceDeclaration::GetBefore() const
{
    return m_before;
}

WStringPtr SequenceDeclaration::GetAfter() const
{
    return m_after;
}

ElementListPtr<IDUSeedElement> SequenceDeclaration::GetChildElements() const
{
    return m_childElements;
}
} // namespace InstallModel
