// Logs how long a block took, for the phases of a run worth timing.
#pragma once

#include <Poco/Timestamp.h>
#include <string>

/// Made at the start of a block; its destruction logs at info level
/// "<label> - took <seconds> seconds." with the seconds to three decimals.
/// Not copyable: one timer measures one block.
class ScopedTimer
{
  public:
    explicit ScopedTimer(const std::wstring& label);
    /// Never throws: a failure to log is dropped.
    ~ScopedTimer();

    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;

  private:
    Poco::Timestamp m_start;
    std::wstring m_label;
};
