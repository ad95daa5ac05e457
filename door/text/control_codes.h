// The per-character expander behind the output text device: every character
// that leaves the AVATAR stage goes through it, and what it returns is sent
// in the character's place. Its stages run in order and the first that
// takes the character ends the call.
#pragma once

#include <cstdint>
#include <string>

namespace quelm {

// The expander's switches; the message-wall program leaves them at their
// defaults.
struct ControlCodeSettings {
  bool BackquoteCodes = true;  // run the backquote stage
  bool ControlCodes = true;    // run the control-code stages after it
};

ControlCodeSettings& ControlCodeOptions();

// The text to send in place of the character: empty while a code is being
// collected or when a code produces nothing.
std::string ExpandControlCode(uint8_t ch);

// Back to the start state: no code pending, default settings.
void ResetControlCodes();

}  // namespace quelm
