// The calls the terminal makes up into the units that supervise the session.
// The terminal sits below them and never names them: door start-up puts each
// call in this table (InstallLayerHooks). An empty slot is skipped, so the
// terminal alone (a unit test that never wires the layers) goes on without
// the call.
#pragma once

#include <cstdint>
#include <string_view>

namespace quelm {

struct TerminalHookTable {
  // The session clock's tick, which starts every key poll.
  void (*SessionTick)() = nullptr;
  // Shows a status page: F1 to F10 at the local keyboard choose one, and a
  // whole screen put back draws its page again.
  void (*ShowStatusPage)(uint8_t page) = nullptr;
  // A cleared screen shows the node messages waiting for this node.
  void (*ShowNodeMessages)() = nullptr;
  // Shows the text file a ^K! code names, with the stop keys and paging of
  // the expander's settings.
  void (*ShowNamedFile)(std::string_view name, std::string_view stop_keys, bool paging) = nullptr;
};

TerminalHookTable& TerminalHooks();

}  // namespace quelm
