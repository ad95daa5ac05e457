// The caller on this node, as the BBS's drop files describe them. Read it
// freely; the few things a door may change have their own calls, which
// keep the BBS's record, the session clock and the sysop's status line in
// step. Needs C++20.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quelm::door {

// What the caller's terminal understands. Plain when neither ANSI nor
// AVATAR is set: no colour, and the cursor cannot go up.
struct TerminalKind {
  bool ansi = false;
  bool avatar = false;
  bool rip = false;
  bool Plain() const { return !ansi && !avatar; }
};

// The caller's record, read-only; a door never writes the record itself.
struct Caller {
  std::string name;   // the caller's real name
  std::string alias;  // the caller's handle; empty when none
  uint16_t security = 0;
  uint16_t minutes_left = 0;
  TerminalKind terminal;
  uint8_t node = 1;    // the BBS's node number
  bool local = false;  // the caller sits at the sysop's keyboard
};

// The caller as the record holds it now (the minutes left go down as the
// session runs).
Caller CurrentCaller();
// True once the door's session is under way (RunDoor has started it): the
// caller's line is open and writes reach the caller.
bool SessionActive();

// Gives the caller minutes (positive) or takes them away (negative); the
// time left stays between 0 and 60000, and a time left brought to 0 ends
// the door at the next minute.
void AdjustTime(int16_t minutes);
// What the BBS shows the caller doing on this node (at most 70
// characters); nothing on a single-line system.
void SetActivity(std::string_view text);

}  // namespace quelm::door
