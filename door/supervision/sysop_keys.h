// The sysop's hot keys: replaceable procedure slots indexed by the scan code
// of an extended key from the local keyboard, and the two session-event
// hooks the session clock and the key poll call. The framework fills the
// default slots below at unit start-up; an application may replace or add
// slots (a chat handler for ALT-C, say). A slot runs inside the key poll,
// with the other hot keys held off and no stop keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "door/terminal/key_input.h"
#include "platform/key_codes.h"

namespace quelm {

// The scan codes of the sysop's keys (Up 72 and Down 80 are in key_input.h).
namespace hot_key {
constexpr uint8_t kAltQ = 16, kAltE = 18, kAltO = 24, kAltS = 31, kAltG = 34, kAltH = 35, kAltJ = 36, kAltL = 38,
                  kAltC = 46, kAltN = 49;
constexpr uint8_t kAltF1 = platform::scan_code::kAltF1, kAltF10 = platform::scan_code::kAltF10;  // macros 1 to 10
}  // namespace hot_key

// The table of slots and hooks is key input's (SysopHooks in key_input.h).
// Empties every key slot and both hooks, and forgets the text-file display.
void ResetSysopHooks();
// Fills the framework's default key slots: ALT-Q, ALT-O, ALT-S, ALT-G,
// ALT-H, ALT-J, ALT-L, ALT-N, Up, Down and ALT-F1 to ALT-F10. ALT-C and
// ALT-E have no default.
void InstallDefaultSysopKeys();
// Installs the default time-left and inactivity hooks.
void InstallSessionEventHooks();

// Shows a text file to the caller with the given stop keys, counting pages
// when asked; the result is 0 when shown to the end, 1 when no file was
// found, 2 when the reader stopped at the continue prompt, else the stop key
// that ended it.
using TextFileDisplay = std::function<uint8_t(std::string_view name, std::string_view stop_keys, bool paging)>;
// The display the sysop's keys show text files with (the lockout screen).
// With none, every file counts as not found.
void SetTextFileDisplay(TextFileDisplay display);

// The shell and the macros run their commands as external programs through
// SupervisionHooks().RunSysopCommand (supervision_hooks.h); with none, nothing
// is run.

// The default handlers, each a KeyHook.
// Ends the door at once; the caller goes back to the BBS.
void QuitToBbs();
// Asks for the paging state on the status rows (H, O, N or ESC, local keys only).
void PagingOptions();
// Asks for a new security level on the status rows and gives the caller
// that level with its limits (digits, backspace, CR; ESC keeps the old one).
void ChangeSecurity();
// Sends the caller 51 characters of what looks like line noise.
void LineNoise();
// Drops the line (in a local session: ends the door).
void HangUp();
// Takes the caller's security and time, shows the lockout screen, hangs up.
void LockOutCaller();
// Switches the sysop-next flag and shows it on status page 1.
void ToggleSysopNext();
// The sysop's shell: the local screen is saved and cleared, the command
// interpreter runs in the sysop's terminal, and the screen comes back; the
// caller's screen is left alone.
void ShellToDos();
// Runs the sysop's macro 1 to 10 from the configuration: "#name" shows that
// text file with paging (stop keys s and S); an empty macro or one starting
// with "?" does nothing; anything else is run as a command after the
// screen is cleared.
void RunSysopMacro(int number);
// Gives the caller a minute and shows status page 1.
void IncreaseTime();
// Takes a minute from the caller at once, as the session clock takes one
// (the warning, and the end of the door when no time is left), and shows
// status page 1.
void DecreaseTime();

}  // namespace quelm
