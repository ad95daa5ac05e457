#include "platform/event_wait.h"

#include <algorithm>
#include <array>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fossil_driver.h"

namespace quelm::platform {

namespace {

// The units with deadlines of their own: the session clock, and room for a
// few more. A source beyond the last place is not added.
constexpr size_t kMostWakeDeadlineSources = 8;

// The timer's rate in ticks per second is 1193182 / 65536.
constexpr int64_t kTickNumerator = 1193182;
constexpr int64_t kTickDenominator = 65536;
constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
__extension__ using Wide = __int128;

struct EventWaitState {
  std::array<WakeDeadlineSource, kMostWakeDeadlineSources> sources{};
  size_t count = 0;
};

constinit EventWaitState event_wait_state;

EventWaitState& State() { return event_wait_state; }

}  // namespace

void AddWakeDeadlineSource(WakeDeadlineSource source) {
  EventWaitState& wait = State();
  const auto end = wait.sources.begin() + static_cast<std::ptrdiff_t>(wait.count);
  if (source == nullptr || std::find(wait.sources.begin(), end, source) != end) return;
  if (wait.count < wait.sources.size()) wait.sources[wait.count++] = source;
}

void ResetWakeDeadlineSources() { State() = EventWaitState{}; }

int64_t NextWakeDeadline() {
  const int64_t longest =
      TheFossilDriver().NeedsCarrierChecks() ? kCarrierCheckNanoseconds : kLongestIdleWaitNanoseconds;
  int64_t deadline = std::min(TheClock().MonotonicNanoseconds() + longest, TheConsole().WakeDeadline());
  const EventWaitState& wait = State();
  for (size_t i = 0; i < wait.count; ++i) deadline = std::min(deadline, wait.sources[i]());
  return deadline;
}

void IdleWaitUntil(int64_t deadline_nanoseconds) {
  FossilDriver& line = TheFossilDriver();
  // Sending what is buffered may find the peer gone (a connection reset
  // before the door's first write): the line then has no descriptor left to
  // wake the wait, and the deadline was timed for a line that had one, so
  // the door looks at its carrier at once instead.
  const bool line_watched = line.InputDescriptor() >= 0;
  line.Flush();
  // The caller's bytes go first: the sysop's screen is drawn after them, so
  // a slow terminal on the console never holds back the caller's line.
  PresentScreen();
  if (line_watched && line.InputDescriptor() < 0) return;
  Console& console = TheConsole();
  // Input that was read ahead waits in a buffer, where the descriptors
  // would not wake the wait.
  if (line.InputBuffered() || console.KeyPressed()) return;
  std::array<WatchedDescriptor, 3> watched{};
  size_t count = 0;
  watched[count++] = WatchedDescriptor{console.InputDescriptor(), true, false};
  const int input = line.InputDescriptor();
  const int output = line.OutputDescriptor();
  const bool pending = line.OutputPending();
  watched[count++] = WatchedDescriptor{input, true, pending && output == input};
  // A separate output is watched for the peer's hang-up, and for room
  // while bytes wait to go out.
  if (output != input) watched[count++] = WatchedDescriptor{output, false, pending};
  TheClock().WaitUntilReady(deadline_nanoseconds, std::span(watched.data(), count));
}

void IdleWait() { IdleWaitUntil(NextWakeDeadline()); }

void IdleWaitForTick() { IdleWaitUntil(NextTickNanoseconds()); }

int64_t TicksFromNowNanoseconds(uint32_t ticks) {
  if (ticks == 0) return TheClock().MonotonicNanoseconds();
  // Tick k begins at the first nanosecond not before k ticks' worth of time
  // from the base, so the start of the next tick plus the rest, rounded up,
  // is never early (and at most a nanosecond late).
  const Wide rest = (Wide{ticks - 1} * kTickDenominator * kNanosecondsPerSecond + kTickNumerator - 1) / kTickNumerator;
  return NextTickNanoseconds() + static_cast<int64_t>(rest);
}

int64_t TickStartAtOrAfter(int64_t monotonic_nanoseconds) {
  const int64_t next = NextTickNanoseconds();
  if (monotonic_nanoseconds <= TheClock().MonotonicNanoseconds()) return TheClock().MonotonicNanoseconds();
  if (monotonic_nanoseconds <= next) return next;
  // Whole ticks past the next one, rounded up; TicksFromNowNanoseconds
  // rounds the same way, so the tick found is never one too early.
  const Wide later = Wide{monotonic_nanoseconds - next} * kTickNumerator;
  const Wide period = Wide{kTickDenominator} * kNanosecondsPerSecond;
  const auto ticks = static_cast<uint32_t>(std::min<Wide>((later + period - 1) / period, kTicksPerDay));
  return TicksFromNowNanoseconds(ticks + 1);
}

}  // namespace quelm::platform
