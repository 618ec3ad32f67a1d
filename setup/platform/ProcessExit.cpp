#include "platform/ProcessExit.h"

#include "platform/InstallLog.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace Platform
{
void CloseLogAndExit(int exitCode)
{
    // std::exit would run static destructors while other threads may still use what
    // they destroy; _Exit ends every thread without running anything, so the log is
    // closed by hand first.
    InstallLog::close();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
} // namespace Platform
