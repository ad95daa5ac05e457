// Feeds arbitrary bytes from the caller through the key poll, at once or in
// pieces that arrive at the door's waits, and checks that every extended key
// reaches the application whole, that no key comes from nowhere, and that
// the buffers keep their bound. A caller that stops sending in the middle
// of a sequence hangs up, as a real one eventually does.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "door/core/door_state.h"
#include "door/session/door_start.h"
#include "door/supervision/session_clock.h"
#include "door/supervision/sysop_keys.h"
#include "door/terminal/fossil.h"
#include "door/terminal/key_input.h"
#include "door/terminal/multitasker.h"
#include "door/terminal/stop_keys.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fossil_driver.h"
#include "platform/runtime.h"
#include "tests/support/null_line.h"

namespace {

using namespace quelm;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Waits the caller may leave the door waiting for the rest of a sequence
// before hanging up.
constexpr int kPatientWaits = 64;
// A key buffer never holds more than its read limit plus one sequence.
constexpr size_t kMostBuffered = 252;

struct Caller {
  std::deque<std::string> pieces;  // each arrives at the next wait
  std::string incoming;
  int silent_waits = 0;
};
Caller caller;

class JumpingClock final : public platform::Clock {
 public:
  int64_t MonotonicNanoseconds() override { return now_; }
  platform::DateTime Now() override { return {}; }
  void WaitUntil(int64_t deadline, std::span<const int>) override {
    now_ = std::max(now_, deadline);
    if (!caller.pieces.empty()) {
      caller.incoming += caller.pieces.front();
      caller.pieces.pop_front();
    } else if (caller.incoming.empty() && ++caller.silent_waits > kPatientWaits) {
      platform::Halt(0);
    }
  }

 private:
  int64_t now_ = 0;
};

class SilentConsole final : public platform::Console {
 public:
  bool KeyPressed() override { return false; }
  platform::BiosKey ReadKey() override { return {}; }
  void Present(const platform::LocalScreen&) override {}
};

class ScriptedLine final : public test::NullLine {
 public:
  uint16_t Status(uint16_t) override {
    uint16_t status = platform::kStatusCarrier | platform::kStatusOutputEmpty;
    if (!caller.incoming.empty()) status |= platform::kStatusInputReady;
    return status;
  }
  uint8_t Receive(uint16_t) override {
    if (caller.incoming.empty()) return 0;
    const auto byte = static_cast<uint8_t>(caller.incoming.front());
    caller.incoming.erase(0, 1);
    return byte;
  }
};

JumpingClock fuzz_clock;
SilentConsole fuzz_console;
ScriptedLine fuzz_line;

void StartSession() {
  platform::InstallClock(&fuzz_clock);
  platform::InstallConsole(&fuzz_console);
  platform::InstallFossilDriver(&fuzz_line);
  ResetDoorState();
  ResetKeyInput();
  ResetSysopHooks();
  ResetStopKeys();
  ResetSessionClock();
  InstallLayerHooks();  // the key poll and the screen call up as in the door
  Door().DoorActive = true;
  Door().LocalSession = false;
  SetFossilPort(0);
}

// The first byte chooses: odd sends everything at once, even sends pieces
// of one to four bytes, each after up to two waits with nothing, as the
// byte that starts the piece chooses.
void Script(const uint8_t* data, size_t size) {
  caller = Caller{};
  if (size == 0) return;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 1) {
    caller.incoming = bytes;
    return;
  }
  for (size_t at = 0; at < bytes.size();) {
    const auto choice = static_cast<uint8_t>(bytes[at]);
    for (int gap = 0; gap < choice / 4 % 3; ++gap) caller.pieces.emplace_back();
    const size_t length = std::min<size_t>(bytes.size() - at, 1 + choice % 4);
    caller.pieces.push_back(bytes.substr(at, length));
    at += length;
  }
}

std::string ReadAllKeys() {
  std::string keys;
  try {
    for (;;) {
      if (PollKeys()) {
        keys.push_back(static_cast<char>(GetKey()));
      } else if (caller.incoming.empty() && caller.pieces.empty()) {
        break;
      } else {
        ReleaseTimeSlice();
      }
      Check(KeyInput().RemoteKeyBuffer.size() <= kMostBuffered);
    }
  } catch (const platform::ProgramEnd& end) {
    Check(end.exit_code == 0);
    // The session ended: what was still waiting is what the caller typed.
    keys += KeyInput().RemoteKeyBuffer;
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartSession();
  Script(data, size);
  const std::string keys = ReadAllKeys();
  // Each byte gives at most itself, and NUL or ESC one more key.
  Check(keys.size() <= 2 * size);
  // Extended keys come as NUL and a scan code, never split.
  for (size_t at = 0; at < keys.size(); ++at) {
    if (keys[at] == '\0') Check(++at < keys.size());
  }
  platform::InstallFossilDriver(nullptr);
  platform::InstallConsole(nullptr);
  platform::InstallClock(nullptr);
  return 0;
}
