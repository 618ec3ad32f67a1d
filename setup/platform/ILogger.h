// A log as an object, for code that takes its logger as an argument.
#pragma once

#include <string>

/// Writes one line at a numbered level (Trace 0, Debug 1, Info 2, Warn 3, Error 4).
/// Implementations never throw.
class ILogger
{
  public:
    virtual void Log(int level, const std::wstring& text) = 0;

  protected:
    ~ILogger() = default;
};
