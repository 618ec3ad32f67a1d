// How the foundation's folder operations log what failed: a Poco exception written to
// the install log, and a failed step on two paths. Private to the foundation layer.
#pragma once

#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "setuplib/Assert.h"

#include <Poco/Exception.h>
#include <string>

namespace FolderStepLog
{
/// Writes the exception to the install log, at Error unless told otherwise.
inline void LogException(const Poco::Exception& exception, int level = InstallLog::ErrorLevel)
{
    LogPocoException(exception, InstallLogLogger::GetInstallLogLogger(), level);
}

/// Logs a step on two paths (a copy, a rename) that raised `exception`: a line saying what
/// failed, then each path on a line of its own after its label, all at Error, then the
/// exception.
inline void LogFailedStep(const Poco::Exception& exception, const wchar_t* failure, const wchar_t* firstLabel,
                          const std::wstring& first, const wchar_t* secondLabel, const std::wstring& second)
{
    InstallLog::Error(failure);
    InstallLog::Error(firstLabel + first);
    InstallLog::Error(secondLabel + second);
    LogException(exception);
}
} // namespace FolderStepLog
