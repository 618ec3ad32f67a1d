// The engine's one assertion mechanism, always on and always fatal, with the debug check
// of invariants (platform/InvariantCheck.h), and the reporting of a caught Poco exception
// to a logger.
#pragma once

#include "platform/ILogger.h"
#include "platform/InvariantCheck.h"

#include <boost/shared_ptr.hpp>
#include <string>

namespace Poco
{
class Exception;
}

/// Logs "Assert(<expression>) failed in file <file> line <line>" (and the message
/// after a "Message:" line when not empty), shows the fatal box and aborts.
[[noreturn]] void ReportAssertionFailure(const char* expression, const char* file, int line,
                                         const wchar_t* message);
[[noreturn]] void ReportAssertionFailure(const char* expression, const char* file, int line,
                                         const std::wstring& message);

/// Logs the text at error level, shows the fatal box and aborts the process.
[[noreturn]] void ShowFatalErrorAndAbort(const std::wstring& text);

/// Writes the exception's class name and display text, then those of each nested
/// exception after a "Nested Exception: " line, all at the given level. Never throws.
void LogPocoException(const Poco::Exception& exception, const boost::shared_ptr<ILogger>& logger,
                      const int& level);

/// Fails the process when the condition is false (a broken invariant, a null input).
#define VELMORA_ASSERT(condition)                                                                            \
    ((condition) ? static_cast<void>(0) : ReportAssertionFailure(#condition, __FILE__, __LINE__, L""))

/// Fails the process unconditionally, for a state only an engine fault can reach (an
/// element type no reader makes, an enumerator out of range). It is logged as the
/// assertion "false", the text log readers expect, with the reason on the "Message:" line.
#define VELMORA_FAIL(reason) ReportAssertionFailure("false", __FILE__, __LINE__, (reason))

/// As VELMORA_ASSERT, with a wide message telling what was wrong.
#define VELMORA_ASSERT_MSG(condition, message)                                                               \
    ((condition) ? static_cast<void>(0) : ReportAssertionFailure(#condition, __FILE__, __LINE__, (message)))

/// As VELMORA_ASSERT_MSG, logged with `text` (a narrow literal) as the assertion's
/// expression instead of the condition's own words: for a check whose text support
/// engineers and scripts know from the log, where the code tests it in other words. The
/// message may be L"".
#define VELMORA_ASSERT_AS(condition, text, message)                                                          \
    ((condition) ? static_cast<void>(0) : ReportAssertionFailure((text), __FILE__, __LINE__, (message)))
