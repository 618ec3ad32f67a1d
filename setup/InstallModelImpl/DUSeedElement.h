// The source-DU part shared by every element class with a source DU.
#pragma once

#include "InstallModelImpl/IDUSeedElement.h"

#include <boost/shared_ptr.hpp>

namespace InstallModel
{
/// Holds the source DU of an element. Element classes build this part first, before
/// testing their own members; GetType is left to the element interface.
class DUSeedElement : public virtual IDUSeedElement
{
  public:
    /// Fails the assertion "sourceDU.get() != NULL" when the source DU is null.
    explicit DUSeedElement(const boost::shared_ptr<RevisionedID>& sourceDU);
    ~DUSeedElement() override;

    boost::shared_ptr<RevisionedID> GetSourceDU() const override;

  private:
    boost::shared_ptr<RevisionedID> m_sourceDU;
};
} // namespace InstallModel
