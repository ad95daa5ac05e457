// The calls the terminal makes up into the units that supervise the session.
// The terminal sits below them and never names them: door start-up fills
// this table, and only start-up (InstallLayerHooks in door/session, the one
// file that includes terminal_hooks_fill.h). The terminal reads it. An empty
// slot is skipped, so the terminal alone (a unit test that never wires the
// layers) goes on without the call.
#pragma once

#include <cstdint>
#include <string_view>

namespace quelm {

struct TerminalHookTable {
  // The session clock's tick, which starts every key poll (key input). It
  // may end the program: the caller's time is up, or the carrier is gone.
  void (*SessionTick)() = nullptr;
  // Shows a status page: F1 to F10 at the local keyboard choose one (key
  // input), and a whole screen put back draws its page again (the screen).
  void (*ShowStatusPage)(uint8_t page) = nullptr;
  // A cleared screen shows the node messages waiting for this node (the
  // screen).
  void (*ShowNodeMessages)() = nullptr;
  // Shows the text file a ^K! code names, with the stop keys and paging of
  // the expander's settings (the control codes).
  void (*ShowNamedFile)(std::string_view name, std::string_view stop_keys, bool paging) = nullptr;
};

const TerminalHookTable& TerminalHooks();

}  // namespace quelm
