// The older-style dialog reference element.
#pragma once

#include "InstallModelImpl/IDialogRef.h"

namespace InstallModel
{
class DialogRef final : public virtual IDialogRef
{
  public:
    /// Fails "id.get() != NULL".
    DialogRef(const WStringPtr& id, const WStringPtr& argument);

    WStringPtr GetId() const override;
    WStringPtr GetArgument() const override;

  private:
    WStringPtr m_id;
    WStringPtr m_argument;
};
} // namespace InstallModel
