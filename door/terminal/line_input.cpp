#include "door/terminal/line_input.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "door/terminal/key_input.h"
#include "door/terminal/output_device.h"
#include "platform/console.h"
#include "platform/event_wait.h"
#include "platform/key_codes.h"

namespace quelm {

namespace {

using platform::ascii::kBackspace;
using platform::ascii::kEnter;

// The editing rules both inputs share. NextKey gives the next character, or
// nothing for an extended key; Echo shows text on the input's screens.
template <typename NextKey, typename Echo>
std::string EditLine(NextKey next_key, Echo echo) {
  std::string line;
  for (;;) {
    const std::optional<uint8_t> key = next_key();
    if (!key) continue;
    if (*key == kEnter) {
      echo("\r\n");
      return line;
    }
    if (*key == kBackspace) {
      if (line.empty()) continue;
      line.pop_back();
      echo("\b \b");
      continue;
    }
    // Control characters (and with them control codes, AVATAR commands and
    // escapes) can never be typed into a line.
    if (*key < 0x20 || line.size() >= kLineRoom) continue;
    const char character = static_cast<char>(*key);
    echo(std::string_view(&character, 1));
    line.push_back(character);
  }
}

constexpr uint8_t kCtrlG = 0x07;

std::optional<uint8_t> NextDeviceKey() {
  const uint8_t key = GetKey();
  if (key != 0) return key;
  // Many callers' terminals send DEL for their Backspace key, and it
  // arrives as the Del key; a line that is only ever added to at its end
  // has nothing else for Del to mean. Ctrl-G gives the Del key too, but
  // nobody presses it to erase.
  if (GetKey() == scan_code::kDel && KeyInput().LastKeySource != kCtrlG) return kBackspace;
  return std::nullopt;  // any other extended key is ignored with its scan code
}

void EchoThroughDevice(std::string_view text) {
  Write(text);
  // The backquote stage shows two backquotes as one.
  if (text == "`") Write("`");
}

std::optional<uint8_t> NextConsoleKey() {
  platform::Console& console = platform::TheConsole();
  while (!console.KeyPressed()) platform::IdleWaitForTick();
  const platform::BiosKey key = console.ReadKey();
  if (key.character == 0) return std::nullopt;
  return key.character;
}

}  // namespace

std::string ReadDeviceLine() { return EditLine(NextDeviceKey, EchoThroughDevice); }

std::string ReadConsoleLine() { return EditLine(NextConsoleKey, WriteLocal); }

}  // namespace quelm
