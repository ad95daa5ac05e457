// Sharing the processor while the door waits. On this platform no
// multitasker has to be asked for time: giving up the time slice is the
// event wait, which blocks until input arrives or the next timer tick.
#pragma once

namespace quelm {

// Program start: finds out whether a multitasker is there (never, here).
void DetectMultitasker();
bool MultitaskerPresent();
// Draws what changed, sends what is queued for the caller, then blocks until
// a key or a caller's byte arrives or the next BIOS timer tick begins.
void ReleaseTimeSlice();

}  // namespace quelm
