// The calls door/core makes up into the units above it. Door start-up fills
// this table, and only start-up (InstallLayerHooks in door/session, the one
// file that includes core_hooks_fill.h). An empty slot is skipped.
#pragma once

#include <string_view>

namespace quelm {

struct CoreHookTable {
  // Writes a message line of the log, the configuration or the language on
  // the standard output (WriteMessageLine): the output device's WriteLine.
  // That sends it to the caller too, and polls keys as it goes, so a line
  // written here can end the program when the carrier is gone (the key
  // poll's session tick). Empty: straight to the local screen.
  void (*WriteMessageLine)(std::string_view text) = nullptr;
};

const CoreHookTable& CoreHooks();

}  // namespace quelm
