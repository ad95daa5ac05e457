#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <array>
#include <cerrno>

#include "platform/termination.h"

namespace quelm::platform {

namespace {

uint64_t waits_ended = 0;

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
// The timer's rate in ticks per second is 1193182 / 65536.
constexpr int64_t kTickNumerator = 1193182;
constexpr int64_t kTickDenominator = 65536;

class RealClock final : public Clock {
 public:
  int64_t MonotonicNanoseconds() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * kNanosecondsPerSecond + now.tv_nsec;
  }

  DateTime Now() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    DateTime result;
    result.year = local.tm_year + 1900;
    result.month = local.tm_mon + 1;
    result.day = local.tm_mday;
    result.day_of_week = local.tm_wday;
    result.hour = local.tm_hour;
    result.minute = local.tm_min;
    result.second = local.tm_sec;
    result.hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
    return result;
  }

  void WaitUntil(int64_t deadline, std::span<const int> descriptors) override {
    std::array<WatchedDescriptor, kMostWatched> watched{};
    size_t count = 0;
    for (int fd : descriptors) {
      if (fd >= 0 && count < watched.size()) watched[count++] = WatchedDescriptor{fd, true, false};
    }
    WaitUntilReady(deadline, std::span(watched.data(), count));
  }

  void WaitUntilReady(int64_t deadline, std::span<const WatchedDescriptor> descriptors) override {
    std::array<pollfd, kMostWatched + 1> watched{};
    size_t count = 0;
    // A signal's handler writes into the wake pipe, so one that arrives
    // after the caller looked at the flags and before ppoll starts still
    // ends this wait: the pipe is readable by then.
    const int wake = SignalWakeDescriptor();
    if (wake >= 0) watched[count++] = pollfd{wake, POLLIN, 0};
    for (const WatchedDescriptor& d : descriptors) {
      if (d.descriptor < 0 || count == watched.size()) continue;
      const short events = static_cast<short>((d.input ? POLLIN : 0) | (d.output ? POLLOUT : 0));
      watched[count++] = pollfd{d.descriptor, events, 0};
    }
    const int64_t remaining = deadline - MonotonicNanoseconds();
    // Once asked to end, the door waits for nothing more.
    if (remaining <= 0 || TerminationRequested()) return;
    const timespec timeout{static_cast<time_t>(remaining / kNanosecondsPerSecond),
                           static_cast<long>(remaining % kNanosecondsPerSecond)};
    // An interrupted wait simply returns: the caller re-checks its deadline.
    const int ready = ppoll(watched.data(), count, &timeout, nullptr);
    ++waits_ended;
    // Emptied before the caller reads the flags: a signal after this point
    // leaves a byte for the next wait.
    if (wake >= 0 && (ready < 0 || (watched.front().revents & POLLIN) != 0)) TakeSignalWakes();
  }

  void Pause(int64_t deadline) override {
    const timespec until{static_cast<time_t>(deadline / kNanosecondsPerSecond),
                         static_cast<long>(deadline % kNanosecondsPerSecond)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
  }

 private:
  // The console, the caller's line in and out, and a few to spare.
  static constexpr size_t kMostWatched = 8;
};

RealClock real_clock;
Clock* installed_clock = &real_clock;

struct TickBase {
  bool set = false;
  int64_t monotonic = 0;       // monotonic time of the base
  // The tick last read and the monotonic times it spans, [begins, ends):
  // the door reads the tick at every key poll, many times within each.
  int64_t ticks = -1;
  int64_t begins = 0;
  int64_t ends = 0;
};
TickBase tick_base;

void EnsureTickBase() {
  if (tick_base.set) return;
  Clock& clock = TheClock();
  const DateTime now = clock.Now();
  const int64_t since_midnight =
      ((static_cast<int64_t>(now.hour) * 60 + now.minute) * 60 + now.second) * kNanosecondsPerSecond +
      static_cast<int64_t>(now.hundredths) * 10'000'000;
  tick_base.monotonic = clock.MonotonicNanoseconds() - since_midnight;
  tick_base.set = true;
}

__extension__ using Wide = __int128;

// Whole ticks since the base (local midnight of the first reading).
int64_t TicksSinceBase(int64_t monotonic) {
  const Wide elapsed = monotonic - tick_base.monotonic;
  return static_cast<int64_t>(elapsed * kTickNumerator / (Wide{kTickDenominator} * kNanosecondsPerSecond));
}

// The first nanosecond at which the tick has begun.
int64_t TickBegins(int64_t ticks) {
  const Wide offset = (Wide{ticks} * kTickDenominator * kNanosecondsPerSecond + kTickNumerator - 1) / kTickNumerator;
  return tick_base.monotonic + static_cast<int64_t>(offset);
}

}  // namespace

void Clock::WaitUntilReady(int64_t deadline, std::span<const WatchedDescriptor> watched) {
  std::array<int, 8> inputs{};
  size_t count = 0;
  for (const WatchedDescriptor& d : watched) {
    if (d.input && count < inputs.size()) inputs[count++] = d.descriptor;
  }
  WaitUntil(deadline, std::span(inputs.data(), count));
}

uint64_t WaitsEnded() { return waits_ended; }

int64_t CoarseMonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

bool CoarseClockStepAtMost(int64_t nanoseconds) {
  timespec step{};
  return clock_getres(CLOCK_MONOTONIC_COARSE, &step) == 0 &&
         static_cast<int64_t>(step.tv_sec) * kNanosecondsPerSecond + step.tv_nsec <= nanoseconds;
}

bool RealClockInstalled() { return installed_clock == &real_clock; }

Clock& TheClock() { return *installed_clock; }

void InstallClock(Clock* clock) {
  installed_clock = clock != nullptr ? clock : &real_clock;
  ResetBiosTicks();
}

void ResetBiosTicks() { tick_base = TickBase{}; }

uint32_t BiosTicks() {
  EnsureTickBase();
  const int64_t now = TheClock().MonotonicNanoseconds();
  if (tick_base.ticks < 0 || now < tick_base.begins || now >= tick_base.ends) {
    tick_base.ticks = TicksSinceBase(now);
    tick_base.begins = TickBegins(tick_base.ticks);
    tick_base.ends = TickBegins(tick_base.ticks + 1);
  }
  return static_cast<uint32_t>(tick_base.ticks % kTicksPerDay);
}

int64_t NextTickNanoseconds() {
  EnsureTickBase();
  return TickBegins(TicksSinceBase(TheClock().MonotonicNanoseconds()) + 1);
}

void SleepMilliseconds(int milliseconds) {
  Clock& clock = TheClock();
  const int64_t deadline = clock.MonotonicNanoseconds() + static_cast<int64_t>(milliseconds) * 1'000'000;
  while (clock.MonotonicNanoseconds() < deadline) {
    // Once the door is asked to end, waits return at once: a delay of the
    // exit procedure (the drain's checks, the log's retries) would spin.
    if (TerminationRequested()) {
      clock.Pause(deadline);
    } else {
      clock.WaitUntil(deadline, {});
    }
  }
}

}  // namespace quelm::platform
