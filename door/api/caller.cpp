/*
 * Gives a door program its caller's details, session state, time and activity, read from or passed
 * on to the framework's shared state.
 */
#include "quelm/caller.h"

#include "door/core/door_log.h"
#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/supervision/session_clock.h"
#include "door/terminal/screen.h"

namespace quelm::door {

// Each call fills a new Caller from the caller record, the terminal's graphics flags and the door
// settings, so minutes_left is the figure at that moment.
Caller CurrentCaller() {
  const ExitInfoRecord& record = CallerRecord();
  const GraphicsMode& graphics = Terminal().Graphics;
  Caller caller;
  caller.name = record.CallerName();
  caller.alias = record.CallerHandle();
  caller.security = record.SecurityLevel();
  caller.minutes_left = record.TimeLeft();
  caller.terminal = {graphics.Ansi, graphics.Avatar, graphics.Rip};
  caller.node = DoorSettings().NodeNumber;
  caller.local = DoorSettings().LocalSession;
  return caller;
}

bool SessionActive() { return DoorSettings().DoorActive; }

// Without the quelm:: prefix the name would find this function itself and recurse without end.
void AdjustTime(int16_t minutes) { quelm::AdjustTime(minutes); }
void SetActivity(std::string_view text) { WriteActivity(text); }

}  // namespace quelm::door
