// Sharing the processor while the door waits. On this platform no
// multitasker has to be asked for time: giving up the time slice is the
// event wait, which blocks until input arrives or a unit's deadline comes.
#pragma once

#include <cstdint>

namespace quelm {

// Program start: finds out whether a multitasker is there (never, here).
void DetectMultitasker();
bool MultitaskerPresent();
// Draws what changed, sends what is queued for the caller, then blocks until
// a key or a caller's byte arrives, a termination signal comes, or the
// earliest time a unit asked to run again (at most a second from now).
void ReleaseTimeSlice();
// The same, ending by the deadline (monotonic nanoseconds) at the latest:
// the end of a delay.
void ReleaseTimeSliceUntil(int64_t deadline_nanoseconds);

}  // namespace quelm
