// Giving up the time slice: draw what changed, send what is buffered for the
// caller, then block until input arrives or the deadline passes.
#pragma once

#include <cstdint>

namespace quelm::platform {

// Waits until the console or the caller's line has input, or the monotonic
// clock reaches the deadline.
void IdleWaitUntil(int64_t deadline_nanoseconds);
// Waits until input arrives or the next BIOS timer tick begins.
void IdleWaitForTick();

}  // namespace quelm::platform
