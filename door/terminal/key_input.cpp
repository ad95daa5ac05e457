#include "door/terminal/key_input.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "door/core/door_log.h"
#include "door/core/door_state.h"
#include "door/terminal/fossil.h"
#include "door/terminal/multitasker.h"
#include "door/terminal/terminal_hooks.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/event_wait.h"
#include "platform/fossil_driver.h"
#include "platform/key_codes.h"
#include "platform/runtime.h"
#include "platform/termination.h"

namespace quelm {

namespace {

// A key buffer is a counted string of 255 characters. One poll adds at most
// three (ESC [ y), so a buffer holding this many is not read into: the keys
// wait in the keyboard's or the line's own buffer instead.
constexpr size_t kKeyBufferReadLimit = 250;
// A terminal sends a PC extended key as NUL and the scan code back to back,
// so the second byte is looked for this many times, without waiting.
constexpr int kNulFollowerChecks = 255;
// The byte after ESC is given about 100 ms: long enough for a sequence on a
// slow line, short enough that a lone ESC still feels immediate.
constexpr int kEscapeFollowerTurns = 10;
constexpr int kEscapeTurnMilliseconds = 10;
// The BIOS timer ticks about every 55 ms; half a tick rounds a delay to the
// nearest whole number of ticks.
constexpr uint32_t kMillisecondsPerTick = 55;
constexpr uint32_t kHalfTickMilliseconds = 27;

using platform::ascii::kEscape;
using platform::ascii::kNul;

constexpr std::string_view kInactivityLogLine = "Keyboard inactivity timeout. User disconnected.";

// At namespace scope, not in the accessor, so that reading it costs no
// guard check. (Not constinit: clang cannot yet build a std::string at
// compile time. Nothing reads it before main.)
KeyInputState key_input_state;

KeyInputState& State() { return key_input_state; }

// A gate on the coarse clock lets a key wait at most one of its steps.
constexpr long kCoarsestGateStepNanoseconds = 4'000'000;

// What the last poll saw of the coarse clock and of the waits.
struct PollMark {
  int64_t coarse = -1;
  uint64_t waits = 0;
};
PollMark last_poll;

bool CoarseClockFineEnough() {
  static const bool fine = platform::CoarseClockStepAtMost(kCoarsestGateStepNanoseconds);
  return fine;
}

void MarkPoll() {
  last_poll.coarse = platform::CoarseMonotonicNanoseconds();
  last_poll.waits = platform::WaitsEnded();
}

// Control keys that stand for the PC editing keys a plain terminal lacks.
std::optional<uint8_t> ControlKeyScanCode(uint8_t byte) {
  switch (byte) {
    case 1: return scan_code::kCtrlLeft;    // Ctrl-A
    case 3: return scan_code::kPgDn;        // Ctrl-C
    case 6: return scan_code::kCtrlRight;   // Ctrl-F
    case 7: return scan_code::kDel;         // Ctrl-G
    case 18: return scan_code::kPgUp;       // Ctrl-R
    case 22: return scan_code::kIns;        // Ctrl-V
    case 127: return scan_code::kDel;       // DEL
    default: return std::nullopt;
  }
}

// The final byte of an ANSI cursor key, ESC [ final.
std::optional<uint8_t> CursorKeyScanCode(uint8_t final_byte) {
  switch (final_byte) {
    case 'A': return scan_code::kUp;
    case 'B': return scan_code::kDown;
    case 'C': return scan_code::kRight;
    case 'D': return scan_code::kLeft;
    case 'H': return scan_code::kHome;
    case 'K': return scan_code::kEnd;
    default: return std::nullopt;
  }
}

std::string ExtendedKey(uint8_t scan) { return std::string{static_cast<char>(kNul), static_cast<char>(scan)}; }

void Supervise() {
  EndIfTerminationRequested();
  if (const auto tick = TerminalHooks().SessionTick) tick();
}

std::optional<uint8_t> AwaitNulFollower() {
  for (int check = 0; check < kNulFollowerChecks; ++check) {
    if (InputAvailable()) return ReceiveChar();
  }
  return std::nullopt;
}

std::optional<uint8_t> AwaitEscapeFollower() {
  for (int turn = 0; turn < kEscapeFollowerTurns; ++turn) {
    if (InputAvailable()) return ReceiveChar();
    platform::SleepMilliseconds(kEscapeTurnMilliseconds);
  }
  return std::nullopt;
}

// After ESC [ the sequence is known to come; the wait has no limit, but the
// session goes on, so a lost carrier or the end of the time still ends it.
uint8_t AwaitSequenceFinal() {
  for (;;) {
    Supervise();
    if (InputAvailable()) return ReceiveChar();
    ReleaseTimeSlice();
  }
}

// A terminal's PC extended key: NUL and the scan code. A NUL alone is dropped.
std::string TranslateNul() {
  const std::optional<uint8_t> scan = AwaitNulFollower();
  return scan ? ExtendedKey(*scan) : std::string();
}

// A NUL only ever enters a key buffer as the first half of an extended key,
// so a NUL inside an escape sequence ends the sequence and starts one.
std::string TranslateEscape() {
  const std::optional<uint8_t> second = AwaitEscapeFollower();
  std::string keys(1, static_cast<char>(kEscape));
  if (!second) return keys;
  if (*second == kNul) return keys + TranslateNul();
  keys.push_back(static_cast<char>(*second));
  if (*second != '[') return keys;
  const uint8_t final_byte = AwaitSequenceFinal();
  if (const std::optional<uint8_t> scan = CursorKeyScanCode(final_byte)) return ExtendedKey(*scan);
  if (final_byte == kNul) return keys + TranslateNul();
  keys.push_back(static_cast<char>(final_byte));
  return keys;
}

// The keys one byte from the caller (and what follows it) stand for.
std::string TranslateCallerByte(uint8_t byte) {
  if (byte == kNul) return TranslateNul();
  if (byte == kEscape) return TranslateEscape();
  if (const std::optional<uint8_t> scan = ControlKeyScanCode(byte)) return ExtendedKey(*scan);
  return std::string(1, static_cast<char>(byte));
}

void ReadCallerKey() {
  KeyInputState& keys = State();
  if (keys.RemoteKeyBuffer.size() >= kKeyBufferReadLimit || !InputAvailable()) return;
  const uint8_t byte = ReceiveChar();
  const std::string translated = TranslateCallerByte(byte);
  const char source = ControlKeyScanCode(byte) ? static_cast<char>(byte) : '\0';
  keys.RemoteKeyBuffer += translated;
  keys.RemoteKeySources.append(translated.size(), source);
}

// Runs the hot key's slot, if it has one and no other slot is running. The
// stop keys are put aside so that the handler's output is not stoppable.
bool RunHotKey(uint8_t scan) {
  KeyInputState& keys = State();
  if (!keys.HooksEnabled || scan > kHighestHotKeyScanCode) return false;
  // A copy, so that a handler may replace its own slot while it runs.
  const KeyHook hook = SysopHooks().KeySlots[scan];
  if (!hook) return false;
  struct Guard {
    KeyInputState& keys;
    std::string saved_stop_keys;
    ~Guard() {
      StopKeys() = std::move(saved_stop_keys);
      keys.HooksEnabled = true;
    }
  } guard{keys, std::move(StopKeys())};
  StopKeys().clear();
  keys.HooksEnabled = false;
  hook();
  return true;
}

bool IsStatusKey(uint8_t scan) { return scan >= scan_code::kF1 && scan <= scan_code::kF10; }
// F8 and F9 may have a slot, but never reach the application.
bool IsSlotOnlyStatusKey(uint8_t scan) { return scan == scan_code::kF8 || scan == scan_code::kF9; }

// F1 to F10 choose the status page and never reach the application (F8 and
// F9 may run a slot first); any other extended key runs its slot or, with
// none, goes to the application.
void DispatchLocalExtendedKey(uint8_t scan) {
  const bool status_key = IsStatusKey(scan);
  if (!status_key || IsSlotOnlyStatusKey(scan)) {
    if (!RunHotKey(scan) && !status_key) State().LocalKeyBuffer += ExtendedKey(scan);
  }
  // Pages 11 to 20 redraw page n - 10 even when it is shown: F1 is page 1.
  constexpr uint8_t kForcedPageOfF1 = 11;
  const auto show_page = TerminalHooks().ShowStatusPage;
  if (status_key && show_page) show_page(static_cast<uint8_t>(scan - scan_code::kF1 + kForcedPageOfF1));
}

void ReadLocalKey() {
  platform::Console& console = platform::TheConsole();
  if (State().LocalKeyBuffer.size() >= kKeyBufferReadLimit || !console.KeyPressed()) return;
  const platform::BiosKey key = console.ReadKey();
  if (key.character != kNul) {
    State().LocalKeyBuffer.push_back(static_cast<char>(key.character));
    return;
  }
  DispatchLocalExtendedKey(key.scan_code);
}

void WatchInactivity() {
  KeyInputState& keys = State();
  if (static_cast<uint16_t>(keys.IdleTicks - keys.IdleCheckpoint) <= kTicksPerSessionMinute) return;
  keys.IdleCheckpoint = keys.IdleTicks;
  // A copy: the hook may replace itself.
  const std::function<bool(uint16_t)> hook = SysopHooks().InactivityHook;
  if (!hook || !hook(static_cast<uint16_t>(keys.IdleTicks / kTicksPerSessionMinute))) return;
  WriteLogLine(kInactivityLogLine);
  DropDtr();
  platform::Halt(0);
}

bool KeysWaiting() {
  const KeyInputState& keys = State();
  return !keys.LocalKeyBuffer.empty() || !keys.RemoteKeyBuffer.empty();
}

bool BufferFull() {
  const KeyInputState& keys = State();
  return keys.LocalKeyBuffer.size() >= kKeyBufferReadLimit || keys.RemoteKeyBuffer.size() >= kKeyBufferReadLimit;
}

// With a full key buffer the input left waiting cannot be read, and an event
// wait would wake on it at once, again and again: wait for the time alone.
void WaitIgnoringInput(int64_t deadline_nanoseconds) {
  // The caller's bytes first, the sysop's screen after them.
  platform::TheFossilDriver().Flush();
  platform::PresentScreen();
  platform::TheClock().WaitUntil(std::min(deadline_nanoseconds, platform::NextWakeDeadline()), {});
}

// Before the door is active the keys are the plain local console's. An
// extended key's scan code waits in the local buffer for the next call.
uint8_t GetConsoleKey() {
  KeyInputState& keys = State();
  if (keys.LocalKeyBuffer.empty()) {
    platform::Console& console = platform::TheConsole();
    while (!console.KeyPressed()) {
      EndIfTerminationRequested();
      ReleaseTimeSlice();
    }
    const platform::BiosKey key = console.ReadKey();
    if (key.character != kNul) return key.character;
    keys.LocalKeyBuffer.push_back(static_cast<char>(key.scan_code));
    return kNul;
  }
  const auto key = static_cast<uint8_t>(keys.LocalKeyBuffer.front());
  keys.LocalKeyBuffer.erase(0, 1);
  return key;
}

uint8_t TakeRemoteKey() {
  KeyInputState& keys = State();
  keys.ExtendedPending = false;
  const auto key = static_cast<uint8_t>(keys.RemoteKeyBuffer.front());
  keys.RemoteKeyBuffer.erase(0, 1);
  keys.LastKeySource = keys.RemoteKeySources.empty() ? 0 : static_cast<uint8_t>(keys.RemoteKeySources.front());
  if (!keys.RemoteKeySources.empty()) keys.RemoteKeySources.erase(0, 1);
  // The scan code of the caller's extended key follows before any local key.
  if (key == kNul && !keys.RemoteKeyBuffer.empty()) keys.ExtendedPending = true;
  keys.LastKeyLocal = false;
  return key;
}

uint8_t TakeLocalKey() {
  KeyInputState& keys = State();
  const auto key = static_cast<uint8_t>(keys.LocalKeyBuffer.front());
  keys.LocalKeyBuffer.erase(0, 1);
  keys.LastKeyLocal = true;
  keys.LastKeySource = 0;
  return key;
}

// Ticks from start to now. A delay is far shorter than a day, so the
// difference is never ambiguous.
uint32_t TicksSince(uint32_t start) { return TicksBetween(start, platform::BiosTicks()); }

}  // namespace

const KeyInputState& KeyInput() { return State(); }

std::string& StopKeys() {
  static std::string set;
  return set;
}

SysopHookTable& SysopHooks() {
  static SysopHookTable table;
  return table;
}

void ResetKeyInput() { State() = KeyInputState{}; }

namespace {

// Between two polls within one step of the coarse clock, with no wait
// between them, nothing a poll looks at can have changed unless the line or
// the console holds input already or the line is due a look: the poll
// after each step of a long output then costs next to nothing.
bool PollDue() {
  if (KeysWaiting() || platform::TerminationRequested()) return true;
  if (!platform::RealClockInstalled() || !CoarseClockFineEnough()) return true;
  const int64_t now = platform::CoarseMonotonicNanoseconds();
  if (now != last_poll.coarse || platform::WaitsEnded() != last_poll.waits) return true;
  return platform::TheFossilDriver().LookDue(now) || platform::TheConsole().KeyPressed();
}

}  // namespace

bool PollKeys() {
  if (!DoorSettings().DoorActive) {
    EndIfTerminationRequested();
    return !State().LocalKeyBuffer.empty() || platform::TheConsole().KeyPressed();
  }
  if (!PollDue()) return false;
  MarkPoll();
  Supervise();
  ReadLocalKey();
  if (!DoorSettings().LocalSession) ReadCallerKey();
  const bool waiting = KeysWaiting();
  if (waiting) {
    State().IdleTicks = 0;
    State().IdleCheckpoint = 0;
  }
  WatchInactivity();
  return waiting;
}

bool KeyPollDue() {
  if (KeysWaiting() || platform::TerminationRequested()) return true;
  if (!platform::RealClockInstalled() || !CoarseClockFineEnough()) return true;
  return platform::CoarseMonotonicNanoseconds() != last_poll.coarse || platform::WaitsEnded() != last_poll.waits;
}

uint8_t GetKey() {
  if (!DoorSettings().DoorActive) return GetConsoleKey();
  // A hot key's handler may consume keys inside the poll, so the buffers
  // are looked at again after it.
  while (!PollKeys() || !KeysWaiting()) ReleaseTimeSlice();
  const KeyInputState& keys = State();
  if ((keys.ExtendedPending && !keys.RemoteKeyBuffer.empty()) || keys.LocalKeyBuffer.empty()) {
    return TakeRemoteKey();
  }
  return TakeLocalKey();
}

uint8_t WaitForKeyIn(std::string_view keys) {
  for (;;) {
    const uint8_t key = GetKey();
    if (key == kNul) GetKey();  // an extended key counts as NUL; its scan code goes
    if (keys.find(static_cast<char>(key)) != std::string_view::npos) return key;
  }
}

// The delay counts ticks elapsed rather than comparing with a target tick
// count, so a delay that runs across midnight ends on time.
void DoorDelay(uint16_t milliseconds) {
  if (!DoorSettings().DoorActive) {
    platform::SleepMilliseconds(milliseconds);
    return;
  }
  const uint32_t ticks = (milliseconds + kHalfTickMilliseconds) / kMillisecondsPerTick;
  const uint32_t start = platform::BiosTicks();
  while (TicksSince(start) < ticks) {
    PollKeys();
    // The wait ends as the tick that ends the delay begins, or earlier for
    // input or another unit's deadline, after which the loop looks again.
    const int64_t end = platform::TicksFromNowNanoseconds(ticks - std::min(TicksSince(start), ticks));
    if (BufferFull()) {
      WaitIgnoringInput(end);
    } else {
      ReleaseTimeSliceUntil(end);
    }
  }
}

void UnreadKey(uint8_t key) {
  KeyInputState& keys = State();
  std::string& buffer = keys.LastKeyLocal ? keys.LocalKeyBuffer : keys.RemoteKeyBuffer;
  buffer.insert(buffer.begin(), static_cast<char>(key));
  if (!keys.LastKeyLocal) keys.RemoteKeySources.insert(keys.RemoteKeySources.begin(), static_cast<char>(keys.LastKeySource));
}

void ClearKeyBuffers() {
  KeyInputState& keys = State();
  keys.LocalKeyBuffer.clear();
  keys.RemoteKeyBuffer.clear();
  keys.RemoteKeySources.clear();
  keys.ExtendedPending = false;
}

void ResetIdleCounters() {
  State().IdleTicks = 0;
  State().IdleCheckpoint = 0;
}

uint32_t TicksBetween(uint32_t start, uint32_t end) {
  return (end + platform::kTicksPerDay - start) % platform::kTicksPerDay;
}

void AddIdleTicks(uint16_t ticks) {
  KeyInputState& keys = State();
  keys.IdleTicks = static_cast<uint16_t>(keys.IdleTicks + ticks);
}

}  // namespace quelm
