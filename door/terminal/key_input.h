// Key input from both keyboards, merged into one stream of PC key codes. An
// extended key is NUL followed by its scan code. Polling is the session's
// heartbeat: every poll also runs the session clock and the sysop's keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "door/terminal/fossil.h"
#include "platform/key_codes.h"

namespace quelm {

namespace scan_code = platform::scan_code;

// One session minute, and one minute of caller inactivity, in BIOS ticks.
constexpr uint16_t kTicksPerSessionMinute = 1092;

// The sysop's hot keys and the two session-event hooks: replaceable
// procedure slots indexed by the scan code of an extended key from the
// local keyboard, which the key poll runs (the defaults are the sysop's
// keys, above the input device). Scan codes 0 to 150 have a slot: that covers
// every extended key of the PC keyboard the door cares about, up to Alt-F10
// (113) and the Ctrl keys past it.
constexpr uint8_t kHighestHotKeyScanCode = 150;
constexpr size_t kSysopKeySlots = size_t{kHighestHotKeyScanCode} + 1;

using KeyHook = std::function<void()>;

struct SysopHookTable {
  std::array<KeyHook, kSysopKeySlots> KeySlots;
  // Called with the minutes left each time the session clock takes a minute.
  std::function<void(uint16_t minutes_left)> TimeLeftHook;
  // Called with the idle minutes; true ends the session.
  std::function<bool(uint16_t idle_minutes)> InactivityHook;
};
static_assert(kSysopKeySlots == 151, "one slot for each scan code from 0 to 150");

SysopHookTable& SysopHooks();

struct KeyInputState {
  std::string LocalKeyBuffer;
  std::string RemoteKeyBuffer;
  // For each byte of RemoteKeyBuffer, the control character the caller
  // typed for it when the remote key table made it an extended key (Ctrl-G
  // and DEL both give Del), else 0.
  std::string RemoteKeySources;
  bool ExtendedPending = false;
  bool LastKeyLocal = false;
  // The source of the key taken last, as RemoteKeySources holds it; 0 for a
  // local key.
  uint8_t LastKeySource = 0;
  bool HooksEnabled = true;
  uint16_t IdleTicks = 0;
  uint16_t IdleCheckpoint = 0;
};

const KeyInputState& KeyInput();
// The stop keys' set (stop_keys.h says what it holds). Key input keeps it,
// below the stop keys, since the key poll puts it aside while a sysop's hot
// key runs, so that what the key writes cannot be stopped.
std::string& StopKeys();
void ResetKeyInput();

// One pass of input gathering and supervision, never blocking: the session
// tick, at most one local key (F1 to F10 and hot keys dispatched) and one
// caller's byte or sequence, the inactivity watch. True if a key is waiting.
bool PollKeys();
// Whether a poll now could find what the last one did not: a key waits in a
// buffer, the door is asked to end, or since the last poll the coarse clock
// has moved or a wait has ended. Far cheaper than a poll, for a check made
// between characters. Where the coarse clock's step is longer than 4 ms, or
// a clock other than the real one is installed, every poll is due.
bool KeyPollDue();
// Blocks until a key is waiting and returns its next character: an extended
// key gives NUL, then its scan code. Local keys come first, but the two
// halves of a caller's extended key are never split by a local key.
uint8_t GetKey();
// Reads keys until one is in the set (case matters); an extended key counts
// as NUL, its scan code is read and dropped.
uint8_t WaitForKeyIn(std::string_view keys);
// Waits about that long (to the nearest BIOS tick) while the session goes on.
void DoorDelay(uint16_t milliseconds);

// Puts a key back at the front of the buffer the last key came from.
void UnreadKey(uint8_t key);
// Empties both key buffers.
void ClearKeyBuffers();
// EndIfTerminationRequested, which every wait calls, is the caller's line's
// (fossil.h).
// The BIOS ticks from start to end, across the restart of the count at
// midnight: for two counts less than a day apart, never ambiguous.
uint32_t TicksBetween(uint32_t start, uint32_t end);
// Advances the idle count by the ticks the session clock saw pass.
void AddIdleTicks(uint16_t ticks);
// Starts the inactivity watch afresh (after an external program, whose
// time is nobody's idle time).
void ResetIdleCounters();

}  // namespace quelm
