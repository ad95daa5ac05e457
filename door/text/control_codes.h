// The per-character expander behind the output text device: every character
// that leaves the AVATAR stage goes through it, and what it returns is sent
// in the character's place. Its stages run in order and the first that
// takes the character ends the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// How many characters from the start of the text the expander would return
// unchanged, one by one, leaving its state as it is: none while a code is
// being collected, else those before the first character that starts a
// code or acts. The output device passes such runs on whole.
size_t UnchangedRun(std::string_view text);

// Back to the start state: no code pending, default settings.
void ResetControlCodes();

}  // namespace quelm
