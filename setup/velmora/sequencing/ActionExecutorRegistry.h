// The process's action executors by source type, built on the first action.
#pragma once

#include "velmora/sequencing/IActionExecutor.h"

#include <boost/shared_ptr.hpp>
#include <functional>
#include <map>
#include <string>

/// The executors by source type (exact, case-sensitive). The process has one in use
/// (GetActionExecutorRegistry), the engine's built on the first action with the engine
/// folder of that action and kept until the process ends, unless one is set in its place.
class ActionExecutorRegistry
{
  public:
    typedef std::map<std::wstring, boost::shared_ptr<IActionExecutor>> ExecutorMap;

    explicit ActionExecutorRegistry(const ExecutorMap& executors);

    /// The executor registered under exactly this source type; null when none. The
    /// lookup creates no entry.
    boost::shared_ptr<IActionExecutor> GetExecutor(const std::wstring& sourceType) const;

  private:
    ExecutorMap m_executors;
};

// The three process-wide values below are slots (platform/ServiceSlot.h): each setter
// answers the value it replaced, and an empty value puts the engine's own back.

/// Keeps a copy of the folder as the process's engine folder, which the next build of
/// the registry is made for; answers the previous one. ExecuteActionWithExecutor sets
/// it from each action's context.
std::wstring SetActionExecutorEngineFolder(const std::wstring& folder);

/// The process's registry: the one set in place, else the engine's, which the first call
/// builds with the "sharedlib" executor that the native factory makes for the engine
/// folder of that moment; later folders change nothing. Logs "ActionExecutorRegistry not
/// initialized." at Error level on every call while the engine folder is empty, and goes
/// on.
boost::shared_ptr<ActionExecutorRegistry> GetActionExecutorRegistry();
/// Puts a registry in place of the one in use and answers that one; an empty one has
/// the next call build the engine's anew.
boost::shared_ptr<ActionExecutorRegistry> SetActionExecutorRegistry(
    const boost::shared_ptr<ActionExecutorRegistry>& registry);

/// Makes the "sharedlib" executor for an engine folder.
typedef std::function<boost::shared_ptr<IActionExecutor>(const std::wstring& engineFolder)>
    NativeActionExecutorFactory;
/// The factory the next build of the engine's registry uses for "sharedlib" (the
/// engine's own is GetNativeActionExecutor); answers the factory it replaced.
NativeActionExecutorFactory SetNativeActionExecutorFactory(const NativeActionExecutorFactory& factory);
