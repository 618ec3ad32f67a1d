// The process's file mode creation mask, read without changing it.
#pragma once

#include <sys/types.h>

namespace Platform
{
/// The bits the process's umask takes away from the mode of each file or folder it
/// creates. Read from /proc/self/status, so that no other thread ever sees the mask
/// changed; where that cannot be read, umask(2) is asked twice (the mask set back at
/// once). Thread-safe. The engine gives what it makes the mode it chose: where this
/// mask took bits of that mode away, it sets the mode again on the new entry.
mode_t ProcessUmask();
} // namespace Platform
