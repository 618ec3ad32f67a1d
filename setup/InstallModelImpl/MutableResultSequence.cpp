/*
 * Gathers the steps of one merged sequence in three separate lists, created empty here and filled
 * from outside through the pointers the getters return. The combined list is built from them on
 * each call, so it shows what they hold at that moment.
 */
#include "InstallModelImpl/MutableResultSequence.h"

#include "setuplib/Assert.h"

namespace InstallModel
{
MutableResultSequence::MutableResultSequence(const boost::shared_ptr<RevisionedID>& sourceDU,
                                             const WStringPtr& id)
    : DUSeedElement(sourceDU), m_beforeElements(new ElementList<IDUSeedElement>()),
      m_ownElements(new ElementList<IDUSeedElement>()), m_afterElements(new ElementList<IDUSeedElement>())
{
    // The base constructor has already run, so a null source DU is reported before a null id.
    VELMORA_ASSERT(id.get() != NULL);
    m_id = id;
}

WStringPtr MutableResultSequence::GetId() const
{
    return m_id;
}

ElementListPtr<IDUSeedElement> MutableResultSequence::GetChildElements() const
{
    ElementListPtr<IDUSeedElement> all(new ElementList<IDUSeedElement>());
    // With 2 before, 3 own and 1 after elements this reserves 6 slots, so the inserts below never
    // reallocate.
    all->reserve(m_beforeElements->size() + m_ownElements->size() + m_afterElements->size());
    all->insert(all->end(), m_beforeElements->begin(), m_beforeElements->end());
    all->insert(all->end(), m_ownElements->begin(), m_ownElements->end());
    all->insert(all->end(), m_afterElements->begin(), m_afterElements->end());
    return all;
}

ElementListPtr<IDUSeedElement> MutableResultSequence::GetOwnElements() const
{
    // The held list itself: an element appended through it appears in the next GetChildElements
    // result.
    return m_ownElements;
}

ElementListPtr<IDUSeedElement> MutableResultSequence::GetBeforeElements() const
{
    return m_beforeElements;
}

ElementListPtr<IDUSeedElement> MutableResultSequence::GetAfterElements() const
{
    return m_afterElements;
}
} // namespace InstallModel
