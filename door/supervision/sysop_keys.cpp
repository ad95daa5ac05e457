#include "door/supervision/sysop_keys.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <utility>

#include "door/core/door_log.h"
#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/language.h"
#include "door/core/ra_config.h"
#include "door/core/utilities.h"
#include "door/supervision/paging_state.h"
#include "door/supervision/session_clock.h"
#include "door/supervision/status_line.h"
#include "door/supervision/supervision_hooks.h"
#include "door/terminal/fossil.h"
#include "door/terminal/key_input.h"
#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "door/terminal/stop_keys.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fossil_driver.h"
#include "platform/key_codes.h"
#include "platform/runtime.h"
#include "platform/termination.h"

namespace quelm {

namespace {

TextFileDisplay& DisplayOfTextFiles() {
  static TextFileDisplay display;
  return display;
}

void RunCommand(std::string_view command) {
  if (const auto run = SupervisionHooks().RunSysopCommand) run(command);
}

using platform::ascii::kBackspace;
using platform::ascii::kEnter;
using platform::ascii::kEscape;

// The prompts of the sysop keys take the two status rows, 1-based.
constexpr uint8_t kPromptRow = 24;
constexpr uint8_t kPromptRows = 2;
constexpr uint8_t kRowWidth = 80;

// A security level is a 16-bit number.
constexpr uint32_t kHighestSecurityLevel = 65535;

constexpr std::string_view kPagingPrompt = "Paging options: Paging Hours/Off/oN. (H/O/N)";
// The keys in the order of their paging states, 1 to 3.
constexpr std::string_view kPagingKeys = "HON";
constexpr std::string_view kSecurityPrompt = "Enter new security: ";

// Line noise: 51 characters, each drawn from 0 to 254 and, above 32, drawn
// again up to twice, so most are control characters. Codes that would start
// something in the door's own pipeline or the caller's terminal (control
// codes, AVATAR commands, backquote codes, the screen clear, flow control)
// are drawn anew.
constexpr int kNoiseLength = 51;
constexpr int kNoiseHighestValue = 254;
constexpr int kNoiseRedraws = 2;
constexpr std::array<uint8_t, 12> kNoiseRejected = {1, 6, 11, 12, 17, 19, 22, 23, 24, 25, 26, 96};

// The sysop's shell: the interpreter alone, or with *M when the
// configuration asks for it (which changes nothing here).
constexpr std::string_view kShellCommand = "*C";
constexpr std::string_view kShellCommandWithM = "*C*M";
// The text shown before a macro's command runs.
constexpr PromptNumber kMacroPrompt = 473;
constexpr std::string_view kMacroStopKeys = "sS";

constexpr std::string_view kLockOutFile = "LockOut";
constexpr std::string_view kLockOutLogLine = "User disconnected after lockout message.";
// Sets the caller's colour to light grey on black before the lockout screen.
constexpr std::string_view kLockOutColour = "`a255:`a7:";

// The sysop's answer to a prompt on the status rows waits for the local
// keyboard alone, as the BIOS keyboard read does: the caller's keys stay
// queued, and the session clock stands still, so that its minute redraw
// cannot wipe the prompt. A signal to end the door still ends it.
platform::BiosKey ReadLocalKeyboard() {
  // Nothing but a key or a signal needs the door here; the cap is a safety net.
  constexpr int64_t kWaitCapNanoseconds = 1'000'000'000;
  platform::Console& console = platform::TheConsole();
  while (!console.KeyPressed()) {
    EndIfTerminationRequested();
    // The caller's bytes first, the sysop's screen after them: a slow
    // terminal at the console never holds back the caller's line.
    platform::TheFossilDriver().Flush();
    platform::PresentScreen();
    const std::array<int, 1> descriptors{console.InputDescriptor()};
    platform::Clock& clock = platform::TheClock();
    clock.WaitUntil(clock.MonotonicNanoseconds() + kWaitCapNanoseconds, descriptors);
  }
  return console.ReadKey();
}

// The next local key whose character is in the set; extended keys and every
// other key are passed over.
uint8_t ReadLocalKeyIn(std::string_view keys, bool upper_case) {
  for (;;) {
    const platform::BiosKey key = ReadLocalKeyboard();
    if (key.character == 0) continue;
    const auto character = static_cast<char>(upper_case ? UpCaseChar(static_cast<char>(key.character)) : key.character);
    if (keys.find(character) != std::string_view::npos) return static_cast<uint8_t>(character);
  }
}

// Runs a prompt on the two status rows, in the status colour. Afterwards the
// rows are put back as they were (the door's own rows when no status line
// is shown) and the current page is drawn again; the text attribute is left
// as it was.
template <typename Prompt>
void OnStatusRows(Prompt prompt) {
  const TextAttribute saved = CurrentAttribute();
  ScreenArea rows = SaveScreenArea(1, kPromptRow, kRowWidth, kPromptRows);
  SetCurrentAttribute(StatusColour());
  prompt();
  RestoreScreenArea(std::move(rows));
  RedrawStatusPage();
  SetCurrentAttribute(saved);
}

void WritePromptRow(uint8_t row, std::string_view text) { WriteAt(0, row - 1, PadRightSpaces(text, kRowWidth)); }

uint8_t NoiseValue(std::minstd_rand& random) {
  std::uniform_int_distribution<int> draw(0, kNoiseHighestValue);
  int value = draw(random);
  for (int redraw = 0; redraw < kNoiseRedraws && value > ' '; ++redraw) value = draw(random);
  return static_cast<uint8_t>(value);
}

bool NoiseRejected(uint8_t value) {
  for (const uint8_t rejected : kNoiseRejected) {
    if (value == rejected) return true;
  }
  return false;
}

std::minstd_rand& NoiseGenerator() {
  static std::minstd_rand random{std::random_device{}()};
  return random;
}

}  // namespace

void ResetSysopHooks() {
  SysopHooks() = SysopHookTable{};
  DisplayOfTextFiles() = nullptr;
}

void InstallDefaultSysopKeys() {
  std::array<KeyHook, kSysopKeySlots>& slots = SysopHooks().KeySlots;
  slots[hot_key::kAltQ] = QuitToBbs;
  slots[hot_key::kAltO] = PagingOptions;
  slots[hot_key::kAltS] = ChangeSecurity;
  slots[hot_key::kAltG] = LineNoise;
  slots[hot_key::kAltH] = HangUp;
  slots[hot_key::kAltL] = LockOutCaller;
  slots[hot_key::kAltN] = ToggleSysopNext;
  slots[scan_code::kUp] = IncreaseTime;
  slots[scan_code::kDown] = DecreaseTime;
  slots[hot_key::kAltJ] = ShellToDos;
  for (int macro = 1; macro <= hot_key::kAltF10 - hot_key::kAltF1 + 1; ++macro) {
    slots[hot_key::kAltF1 + macro - 1] = [macro] { RunSysopMacro(macro); };
  }
}

void InstallSessionEventHooks() {
  SysopHookTable& hooks = SysopHooks();
  hooks.TimeLeftHook = DefaultTimeLeftHook;
  hooks.InactivityHook = DefaultInactivityHook;
}

void SetTextFileDisplay(TextFileDisplay display) { DisplayOfTextFiles() = std::move(display); }

void QuitToBbs() { platform::Halt(0); }

void PagingOptions() {
  // The PC speaker (a paging alarm) is silent on this platform already.
  OnStatusRows([] {
    WritePromptRow(kPromptRow, kPagingPrompt);
    WritePromptRow(kPromptRow + 1, "");
    const uint8_t key = ReadLocalKeyIn("HON\x1b", true);
    if (key == kEscape) return;
    WritePagingState(static_cast<PagingState>(kPagingKeys.find(static_cast<char>(key)) + 1));
  });
}

void ChangeSecurity() {
  OnStatusRows([] {
    uint32_t level = ExitInfo().SecurityLevel();
    bool first_key = true;
    WritePromptRow(kPromptRow + 1, "");
    uint8_t key = 0;
    do {
      WritePromptRow(kPromptRow, std::string(kSecurityPrompt) + NumberText(static_cast<int32_t>(level)) + "_");
      key = ReadLocalKeyIn("\b\r\x1b" "0123456789", false);
      // Typing replaces the old level; backspace and Enter work on it.
      if (first_key && key != kBackspace && key != kEnter) level = 0;
      if (key == kBackspace) {
        level /= 10;
      } else if (key >= '0' && key <= '9') {
        const uint32_t longer = level * 10 + (key - '0');
        if (longer <= kHighestSecurityLevel) level = longer;
      }
      first_key = false;
    } while (key != kEnter && key != kEscape);
    if (key == kEnter) ApplyLimits(static_cast<uint16_t>(level));
  });
}

void LineNoise() {
  std::minstd_rand& random = NoiseGenerator();
  for (int written = 0; written < kNoiseLength; ++written) {
    uint8_t value = NoiseValue(random);
    while (NoiseRejected(value)) value = NoiseValue(random);
    Write(std::string(1, static_cast<char>(value)));
  }
}

void HangUp() {
  if (DoorSettings().LocalSession) platform::Halt(0);
  // The line drops; the session clock sees the carrier gone and ends the
  // door, now rather than at its next wake-up.
  DropDtr();
  SessionTick();
}

void LockOutCaller() {
  ExitInfo().SetSecurityLevel(0);
  if (!DoorSettings().LocalSession) PurgeOutput();
  SetStopKeys("");
  Write(kLockOutColour);
  ClearScreen();
  const TextFileDisplay& display = DisplayOfTextFiles();
  if (!display || display(kLockOutFile, "", false) != 0) WriteLine(GetPrompt(prompt::kLockedOut));
  WriteLogLine(kLockOutLogLine);
  WaitOutputDrained();
  // The time left is taken as minutes used, so the BBS counts them.
  while (ExitInfo().TimeLeft() > 0) {
    AdjustTime(static_cast<int16_t>(-std::min<int>(ExitInfo().TimeLeft(), INT16_MAX)));
  }
  DropDtr();
  platform::Halt(0);
}

void ShellToDos() {
  Write(DoorSettings().ShellOutText);
  ScreenArea screen = SaveScreenArea(1, 1, platform::kScreenColumns, platform::kScreenRows);
  ShowStatusPage(kStatusLineOffPage);
  // The local screen alone: the caller's screen stays as it is.
  platform::Screen().ClearWindow();
  RunCommand(ConfigImage().ShellCommandChoice() != 0 ? kShellCommandWithM : kShellCommand);
  // The whole screen, so the status page in use before is drawn again too.
  RestoreScreenArea(std::move(screen));
  Write(DoorSettings().ShellBackText);
}

void RunSysopMacro(int number) {
  const std::string macro = Trim(ConfigImage().SysopMacro(number));
  if (macro.empty() || macro.front() == '?') return;
  if (macro.front() == '#') {
    if (const TextFileDisplay& display = DisplayOfTextFiles()) display(macro.substr(1), kMacroStopKeys, true);
    return;
  }
  ClearScreen();
  WriteLine(GetPrompt(kMacroPrompt));
  RunCommand(macro);
}

void ToggleSysopNext() {
  ExitInfoRecord& info = ExitInfo();
  info.SetSysopNextOn(!info.SysopNextOn());
  ShowStatusPage(1 + kForcedPageOffset);
}

void IncreaseTime() {
  AdjustTime(1);
  ShowStatusPage(1);
}

void DecreaseTime() {
  ShowStatusPage(1);
  TakeMinuteNow();
}

}  // namespace quelm
