#include "quelm/input.h"

#include "door/core/utilities.h"
#include "door/terminal/key_input.h"
#include "door/terminal/output_device.h"
#include "platform/key_codes.h"
#include "platform/memory.h"

namespace quelm::door {

static_assert(key::kEnter == platform::ascii::kEnter && key::kEscape == platform::ascii::kEscape &&
              key::kBackspace == platform::ascii::kBackspace && key::kDelete == platform::ascii::kDelete);
static_assert(scan_code::kUp == platform::scan_code::kUp && scan_code::kDel == platform::scan_code::kDel &&
              scan_code::kF10 == platform::scan_code::kF10 && scan_code::kAltF10 == platform::scan_code::kAltF10 &&
              scan_code::kCtrlRight == platform::scan_code::kCtrlRight);

namespace {

// A door that waits for its caller may wait for minutes, on every node at
// once: the pages it freed since it last waited go back to the system first.
void ComeToRest() {
  if (!quelm::PollKeys()) platform::ReturnFreedMemory();
}

}  // namespace

uint8_t GetKey() {
  ComeToRest();
  return quelm::GetKey();
}
bool KeyWaiting() { return quelm::PollKeys(); }
std::string ReadLine(size_t max_length) {
  ComeToRest();
  return quelm::ReadLine(max_length);
}
int16_t IntegerValue(std::string_view text) { return quelm::IntegerValue(text); }
void DoorDelay(uint16_t milliseconds) { quelm::DoorDelay(milliseconds); }

}  // namespace quelm::door
