// What an action executor is told about the action it must run.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

/// The five texts that name the code of one action: action id, source type (the key
/// by which the executor is chosen, "sharedlib" for the native action library),
/// source name, entry point of the current mode, and the object-model suffix ("32",
/// "64" or "nu") of the DU whose action runs. Every getter returns a new copy.
///
/// No virtual destructor: always destroyed through the concrete type its shared
/// pointer was made with.
class IActionExecuteData
{
  public:
    virtual boost::shared_ptr<std::wstring> getActionId() const = 0;
    virtual boost::shared_ptr<std::wstring> getSourceType() const = 0;
    virtual boost::shared_ptr<std::wstring> getSourceName() const = 0;
    virtual boost::shared_ptr<std::wstring> getEntryPoint() const = 0;
    virtual boost::shared_ptr<std::wstring> getObjectModel() const = 0;

    // The executor code spells the getters with a capital letter; both spellings
    // answer the same text.
    boost::shared_ptr<std::wstring> GetActionId() const
    {
        return getActionId();
    }
    boost::shared_ptr<std::wstring> GetSourceType() const
    {
        return getSourceType();
    }
    boost::shared_ptr<std::wstring> GetSourceName() const
    {
        return getSourceName();
    }
    boost::shared_ptr<std::wstring> GetEntryPoint() const
    {
        return getEntryPoint();
    }
    boost::shared_ptr<std::wstring> GetObjectModel() const
    {
        return getObjectModel();
    }

  protected:
    IActionExecuteData() = default;
    IActionExecuteData(const IActionExecuteData&) = default;
    IActionExecuteData& operator=(const IActionExecuteData&) = default;
    ~IActionExecuteData() = default;
};
