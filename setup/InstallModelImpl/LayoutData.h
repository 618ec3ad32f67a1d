// The layout record of older-style dialog declarations.
#pragma once

#include "InstallModelImpl/ILayoutData.h"

namespace InstallModel
{
class LayoutData final : public ILayoutData
{
  public:
    /// Fails "function.get() != NULL", "library.get() != NULL", then "type.get() != NULL".
    LayoutData(const WStringPtr& function, const WStringPtr& library, const WStringPtr& type);

    WStringPtr GetFunction() const override;
    WStringPtr GetLibrary() const override;
    WStringPtr GetLayoutType() const override;

  private:
    WStringPtr m_function;
    WStringPtr m_library;
    WStringPtr m_type;
};
} // namespace InstallModel
