// The modal error box of a fatal failure, carried to a terminal: the caption, text
// and detail are printed to stderr; nothing waits for a user.
#pragma once

#include <string>

namespace Platform
{
/// Prints caption, box text and the detail (the assertion line) to stderr.
/// Returns at once, as if the user had pressed OK.
void ShowFatalErrorBox(const std::wstring& caption, const std::wstring& text, const std::wstring& detail);
} // namespace Platform
