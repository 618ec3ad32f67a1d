// The fixed record of one action to run.
#pragma once

#include "properties/IActionExecuteData.h"

/// Five texts set at construction and never changed. Made with new and held by a
/// shared pointer; safe to read from any thread.
class ActionExecuteData final : public IActionExecuteData
{
  public:
    ActionExecuteData(const std::wstring& actionId, const std::wstring& sourceType,
                      const std::wstring& sourceName, const std::wstring& entryPoint,
                      const std::wstring& objectModel);
    ~ActionExecuteData() = default;

    boost::shared_ptr<std::wstring> getActionId() const override;
    boost::shared_ptr<std::wstring> getSourceType() const override;
    boost::shared_ptr<std::wstring> getSourceName() const override;
    boost::shared_ptr<std::wstring> getEntryPoint() const override;
    boost::shared_ptr<std::wstring> getObjectModel() const override;

  private:
    std::wstring m_actionId;
    std::wstring m_sourceType;
    std::wstring m_sourceName;
    std::wstring m_entryPoint;
    std::wstring m_objectModel;
};
