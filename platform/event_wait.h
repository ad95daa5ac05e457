// Giving up the time slice: draw what changed, send what is buffered for the
// caller, then block until input arrives or the deadline passes.
//
// The door wakes only when something needs it. Input (a key, a caller's
// byte, a line the peer closed or a terminal that hung up, all of which make
// a descriptor readable) and a termination signal end the wait at once.
// Units that must run at a certain time (the session clock's next minute,
// its inactivity check, the status line's clock) register a deadline source,
// and the wait ends at the earliest time any of them names; a delay passes
// its own end. A line whose carrier loss no descriptor reports (a serial
// port set to ignore its modem lines) is looked at every second; otherwise
// nothing but a safety net ends a wait with nothing due.
#pragma once

#include <cstdint>
#include <limits>

namespace quelm::platform {

// What a deadline source gives when it needs no wake-up.
constexpr int64_t kNoWakeDeadline = std::numeric_limits<int64_t>::max();
// How often a line that cannot report its own hang-up has its carrier
// looked at, for the caller's line (FossilDriver::NeedsCarrierChecks).
constexpr int64_t kCarrierCheckNanoseconds = 1'000'000'000;
// The longest the door sleeps with nothing due: a safety net only, since
// every unit with a time of its own names it.
constexpr int64_t kLongestIdleWaitNanoseconds = int64_t{10} * 60 * 1'000'000'000;

// The earliest monotonic time (nanoseconds) at which a unit must run again,
// or kNoWakeDeadline. Called at every wait, so it must be cheap.
using WakeDeadlineSource = int64_t (*)();
// Adds a source; adding one that is there already does nothing.
void AddWakeDeadlineSource(WakeDeadlineSource source);
// Forgets every source, for tests.
void ResetWakeDeadlineSources();
// The earliest of the sources' deadlines and the console's, and at most the
// carrier check's interval or the longest idle wait from now.
int64_t NextWakeDeadline();

// Waits until the console or the caller's line has input, the line takes
// the rest of the transmit buffer or hangs up, a signal arrives, or the
// monotonic clock reaches the deadline.
void IdleWaitUntil(int64_t deadline_nanoseconds);
// Waits until input arrives or the next wake deadline.
void IdleWait();
// Waits until input arrives or the next BIOS timer tick begins.
void IdleWaitForTick();

// The first monotonic time at which the BIOS tick count has gone on by that
// many ticks from now; now itself for 0.
int64_t TicksFromNowNanoseconds(uint32_t ticks);
// The first monotonic time, at or after the given one, at which a BIOS tick
// begins (now, for a time already past): when a poll on every tick would
// first see what happens at that time.
int64_t TickStartAtOrAfter(int64_t monotonic_nanoseconds);

}  // namespace quelm::platform
