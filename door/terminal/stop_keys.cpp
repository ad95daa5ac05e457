#include "door/terminal/stop_keys.h"

#include "door/core/door_state.h"
#include "door/terminal/fossil.h"
#include "door/terminal/key_input.h"
#include "door/terminal/multitasker.h"

namespace quelm {

namespace {

// A NUL in front of the set marks a stop key pressed during output.
constexpr char kStopPressedMark = '\0';

}  // namespace

void ResetStopKeys() { StopKeys() = std::string(); }

void SetStopKeys(std::string_view keys) {
  StopKeys() = std::string(keys.substr(0, kMostStopKeys));
  if (!DoorSettings().LocalSession) WaitOutputDrained();
}

bool StopKeyPressed() {
  const std::string& stop_keys = StopKeys();
  if (stop_keys.empty()) return PollKeys();
  if (stop_keys.front() == kStopPressedMark) return true;
  if (!PollKeys()) return false;
  const uint8_t key = GetKey();
  if (key == 0) {
    GetKey();  // an extended key's scan code; both are dropped
    return false;
  }
  // Read again: a hot key run inside GetKey may have changed the set.
  if (StopKeys().find(static_cast<char>(key)) == std::string::npos) return false;
  UnreadKey(key);
  return true;
}

uint8_t WaitStopKey() {
  while (!StopKeyPressed()) ReleaseTimeSlice();
  const uint8_t key = GetKey();
  if (!DoorSettings().LocalSession) PurgeOutput();
  StopKeys().clear();
  return key;
}

void FlushInput() {
  while (PollKeys()) GetKey();
}

}  // namespace quelm
