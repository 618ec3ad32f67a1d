// A named sequence declared in a DU seed.
#pragma once

#include "InstallModelImpl/IDUSeedElement.h"
#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// An `actionSequenceDeclaration`: its id, the sequence it is placed before or after
/// (each null when absent) and its child elements in document order.
class ISequenceDeclaration : public virtual IDUSeedElement
{
  public:
    SeedElementType GetType() const final
    {
        return SeedElementType::SequenceDeclaration;
    }

    virtual WStringPtr GetId() const = 0;
    virtual WStringPtr GetBefore() const = 0;
    virtual WStringPtr GetAfter() const = 0;
    /// The held child list, never a copy.
    virtual ElementListPtr<IDUSeedElement> GetChildElements() const = 0;
};
} // namespace InstallModel
