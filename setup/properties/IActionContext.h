// The context an action talks back to while it runs.
#pragma once

#include "platform/ILogger.h"

#include <boost/shared_ptr.hpp>
#include <string>

/// What an executing action may ask of the engine: log lines (ILogger) and the
/// values of its arguments. The contexts of the sequence executors implement it.
///
/// No virtual destructor: always destroyed through the concrete type its shared
/// pointer was made with.
class IActionContext : public ILogger
{
  public:
    /// The expanded value of one argument; a context answers the empty text, never
    /// null, for an argument it does not know (after logging it).
    virtual boost::shared_ptr<std::wstring> GetArgument(const std::wstring& name) = 0;

  protected:
    IActionContext() = default;
    IActionContext(const IActionContext&) = default;
    IActionContext& operator=(const IActionContext&) = default;
    ~IActionContext() = default;
};
