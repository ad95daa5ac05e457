#include "platform/event_wait.h"

#include <array>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fossil_driver.h"

namespace quelm::platform {

void IdleWaitUntil(int64_t deadline_nanoseconds) {
  PresentScreen();
  FossilDriver& line = TheFossilDriver();
  line.Flush();
  Console& console = TheConsole();
  // Input that was read ahead waits in a buffer, where the descriptors
  // would not wake the wait.
  if (line.InputBuffered() || console.KeyPressed()) return;
  const std::array<int, 2> descriptors{console.InputDescriptor(), line.InputDescriptor()};
  TheClock().WaitUntil(deadline_nanoseconds, descriptors);
}

void IdleWaitForTick() { IdleWaitUntil(NextTickNanoseconds()); }

}  // namespace quelm::platform
