/*
 * Turns giving up the time slice into the platform's event wait.
 */
#include "door/terminal/multitasker.h"

#include <algorithm>

#include "platform/event_wait.h"

namespace quelm {

void DetectMultitasker() {}

bool MultitaskerPresent() { return false; }

void ReleaseTimeSlice() { platform::IdleWait(); }

void ReleaseTimeSliceUntil(int64_t deadline_nanoseconds) {
  // An earlier wake deadline wins, so callers must recheck the time.
  platform::IdleWaitUntil(std::min(deadline_nanoseconds, platform::NextWakeDeadline()));
}

}  // namespace quelm
