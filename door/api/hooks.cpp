/*
 * Lets a door program install its own key, time-left, inactivity and text-file hooks by storing
 * them in the framework's shared hook table.
 */
#include "quelm/hooks.h"

#include "door/supervision/sysop_keys.h"
#include "door/terminal/key_input.h"

namespace quelm::door {

// The range checks below use the public limit to guard the framework's KeySlots, so the two limits
// must agree.
static_assert(kHighestHotKeyScanCode == quelm::kHighestHotKeyScanCode);

// A scan code above the limit is ignored and its hook dropped.
void SetSysopKey(uint8_t scan_code, KeyHook hook) {
  if (scan_code > kHighestHotKeyScanCode) return;
  SysopHooks().KeySlots[scan_code] = std::move(hook);
}

// Beyond the limit the result is an empty hook, the same bound SetSysopKey applies.
KeyHook SysopKey(uint8_t scan_code) {
  if (scan_code > kHighestHotKeyScanCode) return {};
  return SysopHooks().KeySlots[scan_code];
}

void SetTimeLeftHook(TimeLeftHook hook) { SysopHooks().TimeLeftHook = std::move(hook); }
TimeLeftHook CurrentTimeLeftHook() { return SysopHooks().TimeLeftHook; }
void SetInactivityHook(InactivityHook hook) { SysopHooks().InactivityHook = std::move(hook); }
InactivityHook CurrentInactivityHook() { return SysopHooks().InactivityHook; }

void SetTextFileDisplay(TextFileDisplay display) { quelm::SetTextFileDisplay(std::move(display)); }

}  // namespace quelm::door
