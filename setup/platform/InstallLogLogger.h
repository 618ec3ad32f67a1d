// The engine log handed out as an ILogger.
#pragma once

#include "platform/ILogger.h"

#include <boost/shared_ptr.hpp>

namespace InstallLogLogger
{
/// The process-wide logger writing into InstallLog; levels outside 0..4 are clamped.
boost::shared_ptr<ILogger> GetInstallLogLogger();
} // namespace InstallLogLogger
