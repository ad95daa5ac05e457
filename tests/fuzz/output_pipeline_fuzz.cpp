// Drives arbitrary bytes through the whole output pipeline (centring, the
// AVATAR stage, the backquote and control codes and the ANSI stage) for a
// caller on a fake line, and checks that the local screen stays sound: the
// window and the cursor where they belong, and every stage back in step
// afterwards. Half the inputs are written as a caller's text, which must
// leave no code open and put no control character of its own on the line.
// The caller hangs up once an input has sent kLineBudget bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/session/door_start.h"
#include "door/terminal/backquote_codes.h"
#include "door/terminal/control_codes.h"
#include "door/terminal/fossil.h"
#include "door/terminal/key_input.h"
#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "door/terminal/stop_keys.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fossil_driver.h"
#include "platform/local_screen.h"
#include "platform/runtime.h"
#include "platform/sysop_report.h"
#include "tests/fuzz/fuzz_platform.h"
#include "tests/support/null_line.h"

namespace {

using namespace quelm;

using fuzz::EnterKeys;
using fuzz::StillClock;

// How many bytes an input may put on the line before the caller hangs up.
// An AVATAR pattern repeated inside a pattern writes millions of characters,
// each through the whole pipeline: one such input took seconds under the
// sanitizers, where other inputs take a fraction of a millisecond. Past the
// budget the door takes its own path for a hang-up in the middle of a
// write: the line has lost its carrier, the bytes stop, and the next key
// poll ends the session.
constexpr size_t kLineBudget = 16384;

// A caller's line that takes every byte and sends none, and keeps its
// carrier until the budget is spent.
class SilentLine final : public test::NullLine {
 public:
  uint16_t Status(uint16_t) override {
    return sent < kLineBudget ? platform::kStatusCarrier | platform::kStatusOutputEmpty : platform::kStatusOutputEmpty;
  }
  void Transmit(uint16_t, uint8_t byte) override {
    ++sent;
    if (recording) bytes.push_back(static_cast<char>(byte));
  }
  size_t sent = 0;
  bool recording = false;
  std::string bytes;
};

// What a caller's text may put on an ANSI or plain caller's line: printable
// bytes, CR, LF, BS, and ESC only as the start of a control sequence. Output
// cut short by the end of the session may end in the ESC of a sequence.
bool OnlyAllowedControls(std::string_view bytes, bool cut = false) {
  if (cut && !bytes.empty() && bytes.back() == '\x1b') bytes.remove_suffix(1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b == 0x1B && (i + 1 >= bytes.size() || bytes[i + 1] != '[')) return false;
    if ((b < 0x20 || b == 0x7F) && b != '\r' && b != '\n' && b != '\b' && b != 0x1B) return false;
  }
  return true;
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The first byte chooses the caller's terminal (bits 0-1), the status line
// (bit 2) and how the rest is cut into writes (bits 3-7: pieces of 1 to 32
// bytes, or 0 for one write).
void StartSession(uint8_t setup) {
  ResetDoorState();
  ResetScreenState();
  ResetOutputDevice();
  ResetKeyInput();
  ResetStopKeys();
  platform::ResetSysopReport();  // what a session's end kept for the sysop
  platform::Screen().Reset();
  InstallLayerHooks();  // the key poll and the screen call up as in the door
  ExitInfo() = ExitInfoRecord{};
  ExitInfo().SetTimeLeft(60);
  const bool status_line = (setup & 0x04) != 0;
  ExitInfo().SetStatusPage(status_line ? 1 : 10);
  Door().DoorActive = true;
  ScreenState& terminal = Terminal();
  terminal.Graphics.Ansi = (setup & 0x01) != 0;
  terminal.Graphics.Avatar = (setup & 0x02) != 0;
  terminal.CallerAttribute = 7;
  SetCurrentAttribute(7);
  if (status_line) platform::Screen().SetWindow({1, 1, 80, 23});
  platform::Screen().ClearWindow();
  SetFossilPort(0);
  BindTextDevices();
}

void CheckScreen(const platform::Window& window) {
  const platform::LocalScreen& screen = platform::Screen();
  Check(screen.window() == window);
  Check(screen.AbsoluteColumn() >= window.left && screen.AbsoluteColumn() <= window.right);
  Check(screen.AbsoluteRow() >= window.top && screen.AbsoluteRow() <= window.bottom);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static StillClock clock;
  static EnterKeys console;
  static SilentLine line;
  platform::InstallClock(&clock);
  platform::InstallConsole(&console);
  platform::InstallFossilDriver(&line);

  StartSession(data[0]);
  const platform::Window window = platform::Screen().window();
  const size_t piece = data[0] >> 3;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool caller_text = size % 2 == 0;
  line.recording = caller_text && !Terminal().Graphics.Avatar;
  line.bytes.clear();
  line.sent = 0;
  try {
    while (!rest.empty()) {
      const size_t length = piece == 0 ? rest.size() : std::min(piece, rest.size());
      if (caller_text) {
        WriteCallerText(rest.substr(0, length));
        Check(!ControlCodePending() && !BackquoteCodePending());
      } else {
        Write(rest.substr(0, length));
      }
      ResetKeyInput();
      rest.remove_prefix(length);
      CheckScreen(window);
    }
    if (line.recording) Check(OnlyAllowedControls(line.bytes));
    line.recording = false;
    // Whatever was left half-way, a line end and a clear screen still work.
    WriteLine("\x1b[0m``");
    ClearScreen();
    CheckScreen(window);
  } catch (const platform::ProgramEnd&) {
    // A code or the caller hanging up may end the session: the screen must
    // still be sound, and what a caller's text had sent allowed.
    CheckScreen(window);
    if (line.recording) Check(OnlyAllowedControls(line.bytes, true));
  }
  ResetOutputDevice();
  platform::InstallFossilDriver(nullptr);
  platform::InstallConsole(nullptr);
  platform::InstallClock(nullptr);
  return 0;
}
