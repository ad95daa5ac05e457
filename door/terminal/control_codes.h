// The per-character expander behind the output text device: every character
// that leaves the AVATAR stage goes through it, and what it returns is sent
// in the character's place. Its stages run in order and the first that
// takes the character ends the call.
//
// After the backquote stage come the control codes: ^F or ^K and a code
// letter stand for a field of the caller's record or a figure of the system;
// ^K[ takes two hex digits (a colour), ^K] three decimal digits (a prompt),
// ^K! a file name up to "|" (shown), ^X a command up to "|" (run, when the
// BBS allows it); ^A waits for Enter, ^G rings, ^W pauses a second, ^KX
// hangs up. Text that a caller wrote gets the information codes only: the
// codes that act are the sysop's (see CallerTextInProgress).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quelm {

// The expander's switches; the message-wall program leaves them at their
// defaults.
struct ControlCodeSettings {
  bool BackquoteCodes = true;  // run the backquote stage
  bool ControlCodes = true;    // run the control-code stages after it
  // The stop keys and paging of a file shown through ^K!.
  std::string FileStopKeys = "sS";
  bool FilePaging = true;
};

ControlCodeSettings& ControlCodeOptions();

// The longest file name or command a collector gathers; characters past it
// are dropped, and the "|" still ends the code.
constexpr size_t kMaxCollectedText = 80;

// The text to send in place of the character: empty while a code is being
// collected or when a code produces nothing. What a code inserts is sent as
// it stands; it holds no control characters (a field of the caller's record
// is outside input), except that a prompt inserted by ^K] keeps the sysop's
// own outside a caller's text.
std::string ExpandControlCode(uint8_t ch);

// How many characters from the start of the text the expander would return
// unchanged, one by one, leaving its state as it is: none while a code is
// being collected, else those before the first character that starts a
// code or acts. The output device passes such runs on whole.
size_t UnchangedRun(std::string_view text);
// The same, stopping also before the first character for which also_stops
// holds (it may hold only for characters below 0x1B): one scan for this
// stage and the one before it.
size_t UnchangedRun(std::string_view text, bool (*also_stops)(uint8_t));

// Runs the command that a ^X code gathered, with the whole local screen
// saved and cleared around it. With no runner, a gathered command is
// dropped.
using DosCommandRunner = std::function<void(std::string_view command)>;
void SetDosCommandRunner(DosCommandRunner runner);

// True while a ^F or ^K letter, a colour, a prompt number, a file name or a
// command is being collected.
bool ControlCodePending();
// Ends every control code in progress without acting on it: the pending
// flags are cleared and the collectors emptied. The backquote stage's own
// pending code is left to its owner.
void AbandonControlCodes();

// Back to the start state: no code pending, default settings, no runner.
void ResetControlCodes();

}  // namespace quelm
