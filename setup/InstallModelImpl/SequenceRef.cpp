/*
 * Holds a sequence reference: the id it refers to and its own list of child elements.
 */
#include "InstallModelImpl/SequenceRef.h"

#include "InstallModelImpl/SeedArena.h"
#include "setuplib/Assert.h"

namespace InstallModel
{
SequenceRef::SequenceRef(const boost::shared_ptr<RevisionedID>& sourceDU, const WStringPtr& refid,
                         const ElementListPtr<IDUSeedElement>& childElems)
    : DUSeedElement(sourceDU)
{
    VELMORA_ASSERT(refid.get() != NULL);
    // Guards the dereference inside KeepElementList below; an empty list passes and gives a
    // sequence reference without children.
    VELMORA_ASSERT(childElems.get() != NULL);
    m_refId = refid;
    m_childElements = SeedArena::KeepElementList(childElems);
}

WStringPtr SequenceRef::GetRefId() const
{
    return m_refId;
}

ElementListPtr<IDUSeedElement> SequenceRef::GetChildElements() const
{
    return m_childElements;
}
} // namespace InstallModel
