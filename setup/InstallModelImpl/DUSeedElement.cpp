/*
 * Stores the source DU for derived element classes and asserts it is not null before their
 * constructor bodies run.
 */
#include "InstallModelImpl/DUSeedElement.h"

#include "setuplib/Assert.h"

namespace InstallModel
{
DUSeedElement::DUSeedElement(const boost::shared_ptr<RevisionedID>& sourceDU) : m_sourceDU(sourceDU)
{
    VELMORA_ASSERT(sourceDU.get() != NULL);
}

DUSeedElement::~DUSeedElement() = default;

boost::shared_ptr<RevisionedID> DUSeedElement::GetSourceDU() const
{
    return m_sourceDU;
}
} // namespace InstallModel
