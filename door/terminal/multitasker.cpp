#include "door/terminal/multitasker.h"

#include "platform/event_wait.h"

namespace quelm {

void DetectMultitasker() {}

bool MultitaskerPresent() { return false; }

void ReleaseTimeSlice() { platform::IdleWaitForTick(); }

}  // namespace quelm
