// Pausing the calling thread, through a hook so that tests can shorten the pauses
// the engine makes between retries.
#pragma once

/// A function that pauses the calling thread for a number of milliseconds.
using SleepFunction = void (*)(int milliseconds);

/// Pauses through the current sleep function (the real one unless a test set another).
/// The real one pauses at most VELMORA_TEST_MAX_PAUSE_MS milliseconds when the
/// environment sets it (a test hook for the real binary; read once per process).
void SleepMilliseconds(int milliseconds);

/// Makes `function` the sleep function of the whole process and returns the previous
/// one; a null function restores the real sleep. Thread-safe.
SleepFunction SetSleepFunction(SleepFunction function);
