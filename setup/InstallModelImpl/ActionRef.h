// The action reference element.
#pragma once

#include "InstallModelImpl/DUSeedElement.h"
#include "InstallModelImpl/IActionRef.h"

namespace InstallModel
{
class ActionRef final : public IActionRef, public DUSeedElement
{
  public:
    /// Copies the argument list, and the output list when it is not null (the records
    /// are shared). Fails "sourceDU.get() != NULL", "id.get() != NULL", then
    /// "argDataList.get() != NULL".
    ActionRef(const boost::shared_ptr<RevisionedID>& sourceDU, const WStringPtr& id,
              const WStringPtr& actionText, const ElementListPtr<IArgData>& argDataList,
              const ElementListPtr<IOutputData>& outputDataList);

    WStringPtr GetId() const override;
    WStringPtr GetActionText() const override;
    ElementListPtr<IArgData> GetArgs() const override;
    ElementListPtr<IOutputData> GetOutputs() const override;

  private:
    WStringPtr m_id;
    WStringPtr m_actionText;
    ElementListPtr<IArgData> m_args;
    ElementListPtr<IOutputData> m_outputs;
};
} // namespace InstallModel
