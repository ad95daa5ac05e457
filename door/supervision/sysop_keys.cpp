#include "door/supervision/sysop_keys.h"

#include "door/supervision/session_clock.h"

namespace quelm {

SysopHookTable& SysopHooks() {
  static SysopHookTable table;
  return table;
}

void ResetSysopHooks() { SysopHooks() = SysopHookTable{}; }

// No default handler is installed yet: every slot stays empty, so each
// extended key reaches the application.
void InstallDefaultSysopKeys() {}

void InstallSessionEventHooks() {
  SysopHookTable& hooks = SysopHooks();
  hooks.TimeLeftHook = DefaultTimeLeftHook;
  hooks.InactivityHook = DefaultInactivityHook;
}

}  // namespace quelm
