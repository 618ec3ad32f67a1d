/*
 * Adapts the ILogger interface to the static InstallLog, so code holding an ILogger writes to the
 * same targets as direct callers.
 */
#include "platform/InstallLogLogger.h"

#include "platform/InstallLog.h"

#include <boost/make_shared.hpp>

namespace InstallLogLogger
{
namespace
{
class EngineLogger final : public ILogger
{
  public:
    void Log(int level, const std::wstring& text) override
    {
        InstallLog::Write(InstallLog::LevelFromInt(level), text);
    }
};
} // namespace

boost::shared_ptr<ILogger> GetInstallLogLogger()
{
    // Made once, on the first call, even when threads race to it.
    static const boost::shared_ptr<EngineLogger> logger = boost::make_shared<EngineLogger>();
    return logger;
}
} // namespace InstallLogLogger
