// The debug-build check of a stateful object's invariants, shared by every layer.
#pragma once

/// Runs a stateful object's CheckInvariants() after a change, in debug builds only: the
/// checks walk whole containers, which a release build does not pay for. Write it as the
/// last statement of each method that changes the object's state (under the object's lock
/// where it has one).
#ifdef NDEBUG
#define VELMORA_CHECK_INVARIANTS(object) static_cast<void>(0)
#else
#define VELMORA_CHECK_INVARIANTS(object) (object).CheckInvariants()
#endif
