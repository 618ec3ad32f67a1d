// The process's action executors by source type, built on the first action.
#pragma once

#include "velmora/sequencing/IActionExecutor.h"

#include <boost/shared_ptr.hpp>
#include <functional>
#include <map>
#include <string>

/// The executors by source type (exact, case-sensitive). One per process, built on the
/// first action with the engine folder of that action, kept until the process ends.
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

/// Keeps a copy of the folder as the process's engine folder.
void SetActionExecutorEngineFolder(const std::wstring& folder);
/// The process's registry. Logs "ActionExecutorRegistry not initialized." at Error
/// level on every call while the engine folder is empty, and goes on. The first call
/// builds the registry, with the "sharedlib" executor made for the engine folder of
/// that moment; later folders change nothing.
boost::shared_ptr<ActionExecutorRegistry> GetActionExecutorRegistry();

/// Makes the "sharedlib" executor for an engine folder.
typedef std::function<boost::shared_ptr<IActionExecutor>(const std::wstring& engineFolder)>
    NativeActionExecutorFactory;
/// For tests only (the engine never calls it): the factory the next build of the
/// registry uses for "sharedlib"; an empty one restores GetNativeActionExecutor.
/// Returns the factory it replaced.
NativeActionExecutorFactory SetNativeActionExecutorFactory(NativeActionExecutorFactory factory);
/// For tests only (the engine never calls it): forgets the registry and the engine
/// folder, so that the next action builds the registry anew.
void ResetActionExecutorRegistry();
