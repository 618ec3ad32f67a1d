// The id of the calling thread, as the platform's thread calls name threads.
#pragma once

namespace Platform
{
/// The kernel's id of the calling thread; unique among the live threads of the machine.
unsigned long GetCurrentThreadId();
} // namespace Platform
