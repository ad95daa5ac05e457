// The session clock: BIOS timer ticks counted into idle time (and session
// minutes), run on every key poll, so it advances whenever the door waits or
// reads keys.
#pragma once

#include <cstdint>
#include <optional>

namespace quelm {

// One session minute, and one minute of caller inactivity, in BIOS ticks.
constexpr uint16_t kTicksPerSessionMinute = 1092;

struct SessionClockState {
  // The tick count the previous tick saw; none before the first.
  std::optional<uint32_t> LastTickCount;
  // Session minutes do not advance (an external program is running).
  bool ClockFrozen = false;
};

const SessionClockState& SessionClock();
void ResetSessionClock();

// Freezes or thaws the session minutes. Thawing takes a new snapshot, so the
// time that passed while frozen counts neither as session nor as idle time.
void SetClockFrozen(bool frozen);

// Counts the BIOS ticks since the previous call into the idle time. The
// first call only takes the snapshot; a count that went back (midnight)
// adds nothing and counting resumes from the new value.
void SessionTick();

// The default hooks for the time left and for inactivity.
void DefaultTimeLeftHook(uint16_t minutes_left);
bool DefaultInactivityHook(uint16_t idle_minutes);

}  // namespace quelm
