// The modal error box of a fatal failure, carried to a terminal: the caption, text
// and detail are printed to stderr; nothing waits for a user.
#pragma once

#include <string>

namespace Platform
{
/// Prints caption, box text and the detail (the assertion line) to stderr.
/// Returns at once, as if the user had pressed OK.
void ShowFatalErrorBox(const std::wstring& caption, const std::wstring& text, const std::wstring& detail);

/// An optional step between reporting a fatal error and aborting. Production never
/// sets one, so the process simply aborts; the fuzz harness sets one that throws, so that an
/// input ending in the engine's assertion is an expected outcome and fuzzing goes on.
typedef void (*FatalErrorHandler)();

/// Sets the handler (null restores plain abort) and returns the previous one.
FatalErrorHandler SetFatalErrorHandler(FatalErrorHandler handler);

/// Calls the handler when one is set (it may throw instead of returning), then abort().
[[noreturn]] void AbortAfterFatalError();
} // namespace Platform
