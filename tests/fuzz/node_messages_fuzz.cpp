// A node message is written by another user: arbitrary bytes in NODE1.RA,
// shown at a screen clear on a multi-line system for an ANSI caller. The
// message must leave no code open, put no control character of its own on
// the line but CR, LF, BS and the ESC of a control sequence, run nothing,
// hang nobody up, leave the screen sound, and be gone afterwards.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/ra_config.h"
#include "door/session/door_start.h"
#include "door/supervision/node_messages.h"
#include "door/terminal/backquote_codes.h"
#include "door/terminal/control_codes.h"
#include "door/terminal/fossil.h"
#include "door/terminal/key_input.h"
#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "door/terminal/stop_keys.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/local_screen.h"
#include "platform/runtime.h"
#include "tests/fuzz/fuzz_folder.h"
#include "tests/fuzz/fuzz_platform.h"
#include "tests/support/null_line.h"

namespace {

using namespace quelm;

using fuzz::EnterKeys;
using fuzz::StillClock;

class RecordingLine final : public test::NullLine {
 public:
  void Transmit(uint16_t, uint8_t byte) override { bytes.push_back(static_cast<char>(byte)); }
  void SetDtr(uint16_t, bool raised) override { dropped = dropped || !raised; }
  std::string bytes;
  bool dropped = false;
};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The door's own clear sends ESC [ 0 ; 3 6 m ESC [ 2 J ESC [ H; the rest
// of what reaches the line is the message's.
bool OnlyAllowedControls(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b == 0x1B && (i + 1 >= bytes.size() || bytes[i + 1] != '[')) return false;
    if ((b < 0x20 || b == 0x7F) && b != '\r' && b != '\n' && b != '\b' && b != 0x1B) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static StillClock clock;
  static EnterKeys console;
  static RecordingLine line;
  const std::string& folder = fuzz::Folder();
  platform::InstallClock(&clock);
  platform::InstallConsole(&console);
  platform::InstallFossilDriver(&line);

  ResetDoorState();
  ResetScreenState();
  ResetOutputDevice();
  ResetKeyInput();
  ResetStopKeys();
  ResetRaConfig();
  InstallLayerHooks();  // the key poll and the screen call up as in the door
  platform::Screen().Reset();
  ExitInfo() = ExitInfoRecord{};
  ExitInfo().SetTimeLeft(60);
  ExitInfo().SetStatusPage(10);
  Door().DoorActive = true;
  Door().SystemDir = platform::DosPath(folder) + "\\";
  ConfigImage().SetMultiLine(1);
  ConfigImage().SetDosCommandsInText(1);
  bool ran = false;
  SetDosCommandRunner([&ran](std::string_view) { ran = true; });
  Terminal().Graphics.Ansi = true;
  Terminal().CallerAttribute = 7;
  SetCurrentAttribute(7);
  SetFossilPort(0);
  BindTextDevices();
  line.bytes.clear();
  line.dropped = false;

  fuzz::Put("NODE1.RA", std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    ClearScreen();
    Check(!ran && !line.dropped);
    Check(!ControlCodePending() && !BackquoteCodePending());
    Check(OnlyAllowedControls(line.bytes));
    Check(!std::filesystem::exists(folder + "/NODE1.RA"));
    const platform::LocalScreen& screen = platform::Screen();
    Check(screen.AbsoluteColumn() >= 1 && screen.AbsoluteColumn() <= platform::kScreenColumns);
    Check(screen.AbsoluteRow() >= 1 && screen.AbsoluteRow() <= platform::kScreenRows);
  } catch (const platform::ProgramEnd&) {
    // The session's clock may run out while the message waits.
  }
  ResetOutputDevice();
  ResetControlCodes();
  platform::InstallFossilDriver(nullptr);
  platform::InstallConsole(nullptr);
  platform::InstallClock(nullptr);
  return 0;
}
