// A named check of a DU or the product, or a reference to one.
#pragma once

#include "InstallModelImpl/ICondition.h"
#include "InstallModelImpl/IDUSeedElement.h"
#include "InstallModelImpl/ISeedElement.h"
#include "InstallModelImpl/SeedTypes.h"

#include <boost/shared_ptr.hpp>

namespace InstallModel
{
/// Either a declared prerequisite (an id and a condition, with its type "warn" or
/// "error" and the texts that explain a failure, and the action and property elements
/// it runs first), or a reference to one by `ref`, which carries nothing else.
class IPrerequisite : public virtual ISeedElement
{
  public:
    SeedElementType GetType() const final
    {
        return SeedElementType::Prerequisite;
    }

    virtual WStringPtr GetId() const = 0;
    virtual WStringPtr GetRef() const = 0;
    virtual WStringPtr GetPrerequisiteType() const = 0;
    virtual WStringPtr GetReason() const = 0;
    virtual WStringPtr GetDescription() const = 0;
    /// The held child list, or null.
    virtual ElementListPtr<IDUSeedElement> GetChildElements() const = 0;
    /// The condition, null on a reference.
    virtual boost::shared_ptr<ICondition> GetCondition() const = 0;
};
} // namespace InstallModel
