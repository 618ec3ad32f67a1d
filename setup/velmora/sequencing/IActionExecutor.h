// What runs the code of an action: an executor per source type, and the result codes it
// returns.
#pragma once

#include "properties/IActionContext.h"

#include <boost/shared_ptr.hpp>

class IActionExecuteData;

/// The int an action executor returns. Any other value is passed on unchanged.
namespace ActionResult
{
enum Type : int
{
    Success = 0,
    Failure = 1,
    Rollback = 2,
    UnsupportedType = 3
};
} // namespace ActionResult

/// Runs the code an execute data names. Called synchronously on the thread that runs
/// the sequence; its result is handed back unchanged. What it throws reaches the caller.
class IActionExecutor
{
  public:
    virtual ~IActionExecutor() = default;
    virtual int ExecuteAction(boost::shared_ptr<IActionContext> context,
                              boost::shared_ptr<IActionExecuteData> data) = 0;
};
