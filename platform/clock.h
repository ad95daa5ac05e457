// The BIOS clock and the event wait. Every wait in the door ends here: the
// real clock blocks in poll(2) on the descriptors that can bring input, so a
// waiting door costs no CPU and a key is seen the moment it arrives.
#pragma once

#include <cstdint>
#include <span>

namespace quelm::platform {

// BIOS timer ticks a day: 1193182 / 65536 ticks a second for 24 hours.
constexpr uint32_t kTicksPerDay = 0x1800B0;

struct DateTime {
  int year = 1980;   // four digits
  int month = 1;     // 1..12
  int day = 1;       // 1..31
  int day_of_week = 2;  // 0 = Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

// A descriptor a wait watches: for input, for room to write, or (neither)
// only for a hang-up or an error, which poll reports whatever is asked.
struct WatchedDescriptor {
  int descriptor = -1;
  bool input = false;
  bool output = false;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Nanoseconds on a clock that never goes back.
  virtual int64_t MonotonicNanoseconds() = 0;
  // The local date and time.
  virtual DateTime Now() = 0;
  // Blocks until one of the descriptors is readable, or until the monotonic
  // clock reaches the deadline. Negative descriptors are not watched.
  virtual void WaitUntil(int64_t deadline_nanoseconds, std::span<const int> descriptors) = 0;
  // As WaitUntil, each descriptor watched for what it names. A clock that
  // only knows input waits for the input descriptors.
  virtual void WaitUntilReady(int64_t deadline_nanoseconds, std::span<const WatchedDescriptor> watched);
  // Sleeps until the deadline whatever happens meanwhile, also once the
  // door is asked to end (when the waits above return at once). A signal
  // may cut it short; the caller re-checks its deadline.
  virtual void Pause(int64_t deadline_nanoseconds) { WaitUntil(deadline_nanoseconds, {}); }
};

// How many waits the real clock has ended so far. A unit that looks at its
// descriptor only every few milliseconds looks again at once after a wait,
// which may have ended because that descriptor became ready.
uint64_t WaitsEnded();

// The clock of the process: the real one unless a test installed another.
Clock& TheClock();
// Installs a clock (nullptr puts the real one back). The caller keeps it alive.
void InstallClock(Clock* clock);

// The monotonic clock read without entering the kernel: a few nanoseconds a
// reading, good to its step (a few milliseconds), for checks made once per
// character or per write. It is the system's, whatever clock is installed.
int64_t CoarseMonotonicNanoseconds();
// True when that clock's step is at most the given nanoseconds.
bool CoarseClockStepAtMost(int64_t nanoseconds);
// True while the real clock is the one installed (no test's clock).
bool RealClockInstalled();

// The BIOS tick count: ticks since local midnight, restarting at midnight.
// Read from the local time once and advanced on the monotonic clock after
// that, so that a change of the wall clock does not stretch a delay.
uint32_t BiosTicks();
// The monotonic time at which the tick after the current one begins.
int64_t NextTickNanoseconds();
// Forgets the tick base, for a newly installed clock.
void ResetBiosTicks();

// A plain delay that reads no keys (the run time's Delay).
void SleepMilliseconds(int milliseconds);

}  // namespace quelm::platform
