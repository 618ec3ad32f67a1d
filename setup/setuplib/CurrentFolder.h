// The process's current folder, read and changed with an Error line when that fails.
#pragma once

#include <string>

/// The process's current folder; empty after logging an error when it cannot be read.
std::wstring GetCurrentDir();

/// Changes the current folder; false after logging an error.
bool SetCurrentDir(const std::wstring& folder);
