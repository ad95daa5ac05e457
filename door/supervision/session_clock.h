// The session clock: BIOS timer ticks counted into session minutes, each
// minute taken off the caller's time left, the warnings and the end at zero,
// the carrier watch, the idle time the inactivity watch of key input reads,
// and the live fields of the status line. It runs on every key poll, so it
// advances whenever the door waits or reads keys; between polls the event
// wait wakes the door when the next minute, inactivity check or status-line
// clock is due.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "door/core/exit_info.h"
#include "door/terminal/key_input.h"

namespace quelm {

struct SessionClockState {
  // The tick count the previous tick saw; none before the first.
  std::optional<uint32_t> LastTickCount;
  // Ticks gathered towards the next session minute: only while the caller's
  // record is read and the clock is not frozen.
  uint16_t MinuteTicks = 0;
  // Session minutes do not advance (an external program is running).
  bool ClockFrozen = false;
  // The time is used up and TimeLeftHook has heard it: the session is
  // ending, and a tick nested in the hook's message takes no more minutes.
  bool TimeUpHeard = false;
  // The time left and the wants-chat flag as status page 1 last showed them.
  uint16_t ShownTime = 0;
  bool ShownChatFlag = false;
  // The time of day (HH:MM) as status page 4 last showed it.
  std::string ShownClock;
  // Session ticks counted for each BIOS tick: 1, or more from the
  // environment's DOOR_CLOCK_SCALE, which makes minutes pass quickly for
  // tests of the time limit and of inactivity.
  uint16_t ClockScale = 1;
};

const SessionClockState& SessionClock();
// Back to the start state; DOOR_CLOCK_SCALE is read again.
void ResetSessionClock();

// Freezes or thaws the session minutes. Thawing takes a new snapshot, so the
// time that passed while frozen counts neither as session nor as idle time.
void SetClockFrozen(bool frozen);

// One turn of the clock: the ticks since the previous turn are counted (the
// first turn only takes the snapshot; the restart of the count at midnight
// loses nothing), a lost carrier ends the door with "Carrier lost." in the
// log, each full minute is taken off the time left (TimeLeftHook, the
// status page redrawn, the end when no time is left), and the live fields
// of the status line are brought up to date. May end the program.
void SessionTick();

// Makes a full minute due at once, dropping the ticks gathered towards the
// current one, and runs a session tick, which takes it (the sysop's key
// that takes a minute away).
void TakeMinuteNow();

// Gives the caller minutes (positive) or takes them away (negative), one at
// a time with a session tick after each. The time left stays between 0 and
// kMostTimeLeft; a time left brought to 0 ends the door at the next minute.
void AdjustTime(int16_t minutes);

// The default hooks: the warnings at 3, 2 and 1 minutes left and the
// message at 0; the inactivity warning at 3 idle minutes and the
// disconnection at 4.
void DefaultTimeLeftHook(uint16_t minutes_left);
bool DefaultInactivityHook(uint16_t idle_minutes);

}  // namespace quelm
