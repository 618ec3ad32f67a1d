// Seed elements that remember the DU whose seed declared them.
#pragma once

#include "InstallModelImpl/ISeedElement.h"

#include <boost/shared_ptr.hpp>

class RevisionedID;

namespace InstallModel
{
/// A seed element with a source DU. Product-level elements carry the shared empty
/// identifier instead of a DU's own; the source DU is never null on a built element.
class IDUSeedElement : public virtual ISeedElement
{
  public:
    virtual boost::shared_ptr<RevisionedID> GetSourceDU() const = 0;
};
} // namespace InstallModel
