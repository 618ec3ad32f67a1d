/*
 * Asks the kernel for the calling thread's id through a raw system call.
 */
#include "platform/ThreadId.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace Platform
{
unsigned long GetCurrentThreadId()
{
    return static_cast<unsigned long>(::syscall(SYS_gettid));
}
} // namespace Platform
