// Where an action reports an error for the user.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

/// Where an action reports an error for the user; every engine context implements it
/// beside IActionContext. The meaning of the three values is set by the callers
/// outside the engine; the engine's own contexts ignore them, wrapping ones pass them on.
///
/// No virtual destructor: never destroyed through this type.
class IUserErrorHandler
{
  public:
    virtual void HandleError(int code, const boost::shared_ptr<std::wstring>& value, int flags) = 0;

  protected:
    IUserErrorHandler() = default;
    IUserErrorHandler(const IUserErrorHandler&) = default;
    IUserErrorHandler& operator=(const IUserErrorHandler&) = default;
    ~IUserErrorHandler() = default;
};
