// The calls the supervising units make up into the session's units. Door
// start-up fills this table, and only start-up (InstallLayerHooks in
// door/session, the one file that includes supervision_hooks_fill.h). An
// empty slot is skipped.
#pragma once

#include <string_view>

namespace quelm {

struct SupervisionHookTable {
  // Runs a command the sysop's keys ask for (the shell, a macro) as an
  // external program (the sysop's keys).
  void (*RunSysopCommand)(std::string_view command) = nullptr;
};

const SupervisionHookTable& SupervisionHooks();

}  // namespace quelm
