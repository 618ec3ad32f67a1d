// One layout function of an older-style dialog.
#pragma once

#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// The entry point `function` in the dialog library `library` for the layout `type`.
/// Always created and destroyed as LayoutData behind a shared_ptr.
class ILayoutData
{
  public:
    virtual WStringPtr GetFunction() const = 0;
    virtual WStringPtr GetLibrary() const = 0;
    virtual WStringPtr GetLayoutType() const = 0;

  protected:
    ~ILayoutData() = default;
};
} // namespace InstallModel
