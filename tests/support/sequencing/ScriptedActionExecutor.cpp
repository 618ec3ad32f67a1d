/*
 * Stands in for running real actions: a test scripts steps by action id and entry point, and
 * ExecuteAction looks up the step, plays it and records the call. The chained setters go through
 * On, so several settings for one pair build up a single step. A pair without a step just returns
 * the default result. Calls are kept in order, and CallSequence reduces them to short texts for
 * comparison.
 */
#include "support/sequencing/ScriptedActionExecutor.h"

#include "InstallModelImpl/SeedTypes.h"
#include "properties/IActionExecuteData.h"
#include "velmora/sequencing/ActionEntryPoint.h"

namespace testsupport
{
namespace
{
using InstallModel::TextOrEmpty;
} // namespace

ScriptedActionExecutor::ScriptedActionExecutor(int defaultResult) : m_defaultResult(defaultResult)
{
}

ScriptedActionExecutor& ScriptedActionExecutor::ReadArguments(const std::vector<std::wstring>& names)
{
    m_argumentNames = names;
    return *this;
}

// Finds the step or creates it with the default result, so a step that is scripted only to write
// an output still returns that default. Because the existing step is returned, Output followed by
// Answer on the same pair keeps the output and changes only the result.
ScriptedActionExecutor::Step& ScriptedActionExecutor::On(const std::wstring& actionId,
                                                         const std::wstring& entryPoint)
{
    const auto key = std::make_pair(actionId, entryPoint);
    const auto found = m_steps.find(key);
    if (found != m_steps.end())
        return found->second;
    Step step;
    step.result = m_defaultResult;
    return m_steps.emplace(key, step).first->second;
}

ScriptedActionExecutor& ScriptedActionExecutor::Answer(const std::wstring& actionId,
                                                       const std::wstring& entryPoint, int result)
{
    On(actionId, entryPoint).result = result;
    return *this;
}

ScriptedActionExecutor& ScriptedActionExecutor::Output(const std::wstring& actionId,
                                                       const std::wstring& entryPoint, const std::wstring& id,
                                                       const std::wstring& value)
{
    // Outputs add up and are written in the order scripted, while a repeated Answer or Throw
    // replaces the earlier setting.
    On(actionId, entryPoint).outputs.emplace_back(id, value);
    return *this;
}

ScriptedActionExecutor& ScriptedActionExecutor::AskCanceled(const std::wstring& actionId,
                                                            const std::wstring& entryPoint)
{
    On(actionId, entryPoint).asksCanceled = true;
    return *this;
}

ScriptedActionExecutor& ScriptedActionExecutor::CancelRun(const std::wstring& actionId,
                                                          const std::wstring& entryPoint)
{
    On(actionId, entryPoint).cancelsRun = true;
    return *this;
}

ScriptedActionExecutor& ScriptedActionExecutor::Throw(const std::wstring& actionId,
                                                      const std::wstring& entryPoint,
                                                      std::exception_ptr exception)
{
    On(actionId, entryPoint).exception = exception;
    return *this;
}

// The order of effects is fixed: arguments are read, outputs written, cancellation asked about,
// the run canceled, the call recorded, and only then is the exception thrown or the result
// returned. A step that throws has therefore already written its outputs.
int ScriptedActionExecutor::ExecuteAction(boost::shared_ptr<IActionContext> context,
                                          boost::shared_ptr<IActionExecuteData> data)
{
    ActionCall call;
    call.actionId = TextOrEmpty(data->GetActionId());
    call.sourceType = TextOrEmpty(data->GetSourceType());
    call.sourceName = TextOrEmpty(data->GetSourceName());
    call.entryPoint = TextOrEmpty(data->GetEntryPoint());
    call.objectModel = TextOrEmpty(data->GetObjectModel());
    // Arguments are read before the step writes anything, so the record shows them as they were on
    // entry.
    for (const std::wstring& name : m_argumentNames)
        call.arguments[name] = TextOrEmpty(context->GetArgument(name));

    // Looks in the map directly instead of through On, so an unscripted call does not add a step.
    const auto found = m_steps.find(std::make_pair(call.actionId, call.entryPoint));
    Step step;
    step.result = m_defaultResult;
    if (found != m_steps.end())
        step = found->second;
    for (const auto& output : step.outputs)
        context->SetOutput(output.first, output.second);
    // Asked before this step's own cancel request, so a step with both settings records the state
    // from before that request. Without asksCanceled the context is not queried at all.
    if (step.asksCanceled)
        call.canceled = context->IsCanceled();
    if (step.cancelsRun)
    {
        // Canceling depends on the context also being an IRunCanceler. For any other context the
        // cast gives null and the step goes on without a cancel.
        if (IRunCanceler* canceler = dynamic_cast<IRunCanceler*>(context.get()))
            canceler->CancelRun();
    }
    // Recorded ahead of the throw, so a call that ends in an exception still appears in
    // CallSequence.
    m_calls.push_back(call);
    if (step.exception)
        std::rethrow_exception(step.exception);
    return step.result;
}

std::vector<std::wstring> ScriptedActionExecutor::CallSequence() const
{
    std::vector<std::wstring> sequence;
    // An action "copy" called at entry point "run" becomes "copy:run"; repeated calls each keep
    // their own entry.
    for (const ActionCall& call : m_calls)
        sequence.push_back(call.actionId + L":" + call.entryPoint);
    return sequence;
}
} // namespace testsupport
