// The sysop's hot keys: replaceable procedure slots indexed by the scan code
// of an extended key from the local keyboard, and the two session-event
// hooks the session clock and the key poll call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace quelm {

// Scan codes 0 to 150 have a slot: that covers every extended key of the PC
// keyboard the door cares about, up to Alt-F10 (113) and the Ctrl keys past it.
constexpr uint8_t kHighestHotKeyScanCode = 150;
constexpr size_t kSysopKeySlots = size_t{kHighestHotKeyScanCode} + 1;

using KeyHook = std::function<void()>;

struct SysopHookTable {
  std::array<KeyHook, kSysopKeySlots> KeySlots;
  // Called with the minutes left each time the session clock takes a minute.
  std::function<void(uint16_t minutes_left)> TimeLeftHook;
  // Called with the idle minutes; true ends the session.
  std::function<bool(uint16_t idle_minutes)> InactivityHook;
};
static_assert(kSysopKeySlots == 151, "one slot for each scan code from 0 to 150");

SysopHookTable& SysopHooks();
// Empties every key slot and both hooks.
void ResetSysopHooks();
// Fills the framework's default key slots.
void InstallDefaultSysopKeys();
// Installs the default time-left and inactivity hooks.
void InstallSessionEventHooks();

}  // namespace quelm
