// A logger object that keeps every line it is given, for code that takes its logger
// as an argument.
#pragma once

#include "platform/ILogger.h"

#include <string>
#include <utility>
#include <vector>

namespace testsupport
{
class RecordingLogger final : public ILogger
{
  public:
    void Log(int level, const std::wstring& text) override
    {
        lines.emplace_back(level, text);
    }

    /// (level, text) of each line, in order.
    std::vector<std::pair<int, std::wstring>> lines;
};
} // namespace testsupport
