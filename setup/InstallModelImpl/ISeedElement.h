// The root interface of every item a DU seed or a product seed declares.
#pragma once

#include "InstallModelImpl/SeedElementType.h"

namespace InstallModel
{
/// An immutable item of a seed, built by a seed reader and shared by shared_ptr.
/// Element interfaces derive from it virtually, so an object that implements several
/// of them holds one ISeedElement part; casting between them is a dynamic_cast.
class ISeedElement
{
  public:
    virtual ~ISeedElement() = default;

    /// The fixed code of the element's interface; never depends on its members.
    virtual SeedElementType GetType() const = 0;
};
} // namespace InstallModel
