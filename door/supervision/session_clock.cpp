#include "door/supervision/session_clock.h"

#include "door/supervision/key_input.h"
#include "platform/clock.h"

namespace quelm {

namespace {

SessionClockState& State() {
  static SessionClockState state;
  return state;
}

// The ticks since the previous call; a count that went back gives none.
uint16_t AccumulateTicks() {
  SessionClockState& clock = State();
  const uint32_t now = platform::BiosTicks();
  uint16_t delta = 0;
  if (clock.LastTickCount && now > *clock.LastTickCount) {
    delta = static_cast<uint16_t>(now - *clock.LastTickCount);
  }
  clock.LastTickCount = now;
  return delta;
}

}  // namespace

const SessionClockState& SessionClock() { return State(); }

void ResetSessionClock() { State() = SessionClockState{}; }

void SetClockFrozen(bool frozen) {
  SessionClockState& clock = State();
  if (clock.ClockFrozen && !frozen) clock.LastTickCount = platform::BiosTicks();
  clock.ClockFrozen = frozen;
}

void SessionTick() { AddIdleTicks(AccumulateTicks()); }

void DefaultTimeLeftHook(uint16_t) {}

bool DefaultInactivityHook(uint16_t) { return false; }

}  // namespace quelm
