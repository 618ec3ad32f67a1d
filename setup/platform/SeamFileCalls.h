// The trust checks' system calls made through the file seam in use, so that a test sees
// and can fail each of them as it does the engine's other reads.
#pragma once

#include "trust/FileCalls.h"

namespace Platform
{
/// Calls GetFileSystem() at each call. Thread-safe; lives as long as the process.
Trust::FileCalls& SeamFileCalls();
} // namespace Platform
