// Reading the caller's keys (from the caller's line and the sysop's
// keyboard, merged into one stream of PC key codes), a typed line, and a
// wait that keeps the session alive. Every wait here runs the session: its
// clock (the caller's time), the carrier watch, the sysop's keys; any of
// them may end the door (see door.h). Needs C++20.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quelm::door {

// The characters GetKey gives for the keys a door most often reads.
namespace key {
inline constexpr uint8_t kExtended = 0x00;  // an extended key: its scan code follows
inline constexpr uint8_t kBackspace = 0x08;
inline constexpr uint8_t kTab = 0x09;
inline constexpr uint8_t kEnter = 0x0D;
inline constexpr uint8_t kEscape = 0x1B;
inline constexpr uint8_t kDelete = 0x7F;
}  // namespace key

// The second character of an extended key (after key::kExtended), as the
// PC's keyboard numbers it. A caller's cursor and function keys arrive so
// too, whatever their terminal sends.
namespace scan_code {
inline constexpr uint8_t kShiftTab = 15;
inline constexpr uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64, kF7 = 65, kF8 = 66, kF9 = 67,
                         kF10 = 68;
inline constexpr uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80, kPgDn = 81,
                         kIns = 82, kDel = 83;
inline constexpr uint8_t kAltF1 = 104, kAltF10 = 113;
inline constexpr uint8_t kCtrlLeft = 115, kCtrlRight = 116;
}  // namespace scan_code

// Waits for a key and gives its next character: an extended key gives
// key::kExtended, then its scan code at the next call.
uint8_t GetKey();
// True when a key is waiting; never waits. Runs the session once.
bool KeyWaiting();
// Reads a line typed by the caller (or the sysop), echoed as it is typed;
// at most max_length characters are kept. The line is the caller's text:
// show it again with WriteCallerText.
std::string ReadLine(size_t max_length = 255);
// The whole number a typed text holds (leading spaces and a + allowed), or
// 0 when it holds anything else or the number is out of range.
int16_t IntegerValue(std::string_view text);

// Waits about that long while the session goes on.
void DoorDelay(uint16_t milliseconds);

}  // namespace quelm::door
