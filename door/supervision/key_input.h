// Key input from both keyboards, merged into one stream of PC key codes. An
// extended key is NUL followed by its scan code. Polling is the session's
// heartbeat: every poll also runs the session clock and the sysop's keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quelm {

namespace scan_code {
constexpr uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80,
                  kPgDn = 81, kIns = 82, kDel = 83, kCtrlLeft = 115, kCtrlRight = 116;
constexpr uint8_t kF1 = 59, kF8 = 66, kF9 = 67, kF10 = 68;
}  // namespace scan_code

struct KeyInputState {
  std::string LocalKeyBuffer;
  std::string RemoteKeyBuffer;
  bool ExtendedPending = false;
  bool LastKeyLocal = false;
  bool HooksEnabled = true;
  uint16_t IdleTicks = 0;
  uint16_t IdleCheckpoint = 0;
};

const KeyInputState& KeyInput();
void ResetKeyInput();

bool PollKeys();
uint8_t GetKey();
uint8_t WaitForKeyIn(std::string_view keys);
void DoorDelay(uint16_t milliseconds);

// Puts a key back at the front of the buffer the last key came from.
void UnreadKey(uint8_t key);
// Empties both key buffers.
void ClearKeyBuffers();
// Advances the idle count by the ticks the session clock saw pass.
void AddIdleTicks(uint16_t ticks);

}  // namespace quelm
