// The context an action talks back to while it runs.
#pragma once

#include "platform/ILogger.h"

#include <boost/shared_ptr.hpp>
#include <string>

/// What an executing action may ask of the engine: log lines (ILogger), the values of
/// its arguments, publishing its outputs, and whether the user cancelled. The contexts
/// of the sequence executors implement it; a wrapping context passes every operation
/// it does not change on to the context it wraps.
///
/// No virtual destructor: always destroyed through the concrete type its shared
/// pointer was made with.
class IActionContext : public ILogger
{
  public:
    /// The expanded value of one argument; a context answers the empty text, never
    /// null, for an argument it does not know (after logging it).
    virtual boost::shared_ptr<std::wstring> GetArgument(const std::wstring& name) = 0;
    /// Publishes one output of the action; where it lands (which property, which
    /// bank) is the context's rule.
    virtual void SetOutput(const std::wstring& id, const std::wstring& value) = 0;
    /// Kept for callers outside the engine, which give the argument its meaning; the
    /// engine's own contexts ignore it.
    virtual void Reserved(const boost::shared_ptr<void>& argument) = 0;
    /// True once the user asked to cancel the run.
    virtual bool IsCanceled() = 0;

  protected:
    IActionContext() = default;
    IActionContext(const IActionContext&) = default;
    IActionContext& operator=(const IActionContext&) = default;
    ~IActionContext() = default;
};
