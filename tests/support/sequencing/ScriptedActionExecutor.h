// An action executor that follows a script, and a guard that puts an executor in
// place of the "sharedlib" one for a test.
#pragma once

#include "velmora/sequencing/ActionExecutorRegistry.h"
#include "velmora/sequencing/SequenceExecutorUtil.h"

#include <boost/make_shared.hpp>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testsupport
{
/// One call the scripted executor received.
struct ActionCall
{
    std::wstring actionId;
    std::wstring sourceType;
    std::wstring sourceName;
    std::wstring entryPoint;
    std::wstring objectModel;
    /// The arguments it read (ReadArguments), as the context expanded them.
    std::map<std::wstring, std::wstring> arguments;
    /// IsCanceled's answer, when the step asked it.
    bool canceled = false;
};

/// Answers each (action id, entry point) as programmed, and records every call.
///
/// For each call, in this order: records the execute data, reads the arguments named by
/// ReadArguments, calls SetOutput for each programmed output, asks IsCanceled and
/// cancels the run (through the context's IRunCanceler) when programmed, throws the
/// programmed exception, and returns the programmed result. An unprogrammed call
/// answers the default result (Success unless set).
class ScriptedActionExecutor final : public IActionExecutor
{
  public:
    struct Step
    {
        int result = ActionResult::Success;
        std::vector<std::pair<std::wstring, std::wstring>> outputs;
        bool asksCanceled = false;
        bool cancelsRun = false;
        std::exception_ptr exception;
    };

    explicit ScriptedActionExecutor(int defaultResult = ActionResult::Success);

    /// The argument names every call reads, in order.
    ScriptedActionExecutor& ReadArguments(const std::vector<std::wstring>& names);
    /// The step of one action id and entry point (exact texts), made on first use.
    Step& On(const std::wstring& actionId, const std::wstring& entryPoint);
    ScriptedActionExecutor& Answer(const std::wstring& actionId, const std::wstring& entryPoint, int result);
    ScriptedActionExecutor& Output(const std::wstring& actionId, const std::wstring& entryPoint,
                                   const std::wstring& id, const std::wstring& value);
    ScriptedActionExecutor& AskCanceled(const std::wstring& actionId, const std::wstring& entryPoint);
    ScriptedActionExecutor& CancelRun(const std::wstring& actionId, const std::wstring& entryPoint);
    ScriptedActionExecutor& Throw(const std::wstring& actionId, const std::wstring& entryPoint,
                                  std::exception_ptr exception);

    int ExecuteAction(boost::shared_ptr<IActionContext> context,
                      boost::shared_ptr<IActionExecuteData> data) override;

    const std::vector<ActionCall>& Calls() const
    {
        return m_calls;
    }
    /// "action id:entry point" of every call, in order, for comparing whole runs.
    std::vector<std::wstring> CallSequence() const;
    void ClearCalls()
    {
        m_calls.clear();
    }

  private:
    int m_defaultResult;
    std::vector<std::wstring> m_argumentNames;
    std::map<std::pair<std::wstring, std::wstring>, Step> m_steps;
    std::vector<ActionCall> m_calls;
};

/// For its lifetime, actions run with `executor` as the "sharedlib" executor (an empty
/// one: the engine's own, from a registry built anew for the guard); the registry in use
/// before comes back when it ends.
class ScopedSharedLibExecutor
{
  public:
    explicit ScopedSharedLibExecutor(const boost::shared_ptr<IActionExecutor>& executor)
        : m_previous(SetActionExecutorRegistry(
              executor ? boost::make_shared<ActionExecutorRegistry>(
                             ActionExecutorRegistry::ExecutorMap{{L"sharedlib", executor}})
                       : boost::shared_ptr<ActionExecutorRegistry>()))
    {
    }
    ~ScopedSharedLibExecutor()
    {
        SetActionExecutorRegistry(m_previous);
    }
    ScopedSharedLibExecutor(const ScopedSharedLibExecutor&) = delete;
    ScopedSharedLibExecutor& operator=(const ScopedSharedLibExecutor&) = delete;

  private:
    boost::shared_ptr<ActionExecutorRegistry> m_previous;
};
} // namespace testsupport
