// The door's replaceable slots: what the sysop's keys do, what happens as
// the caller's time runs down or the caller sits idle, and how the text
// files the sysop's keys show are displayed. RunDoor fills them with the
// framework's defaults before the door's body runs; a door may put its own
// in at any time, and an empty slot does nothing. Needs C++20.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace quelm::door {

// The sysop's hot keys: one slot for each scan code of an extended key
// pressed at the sysop's keyboard, 0 to 150 (up to Alt-F10 and the Ctrl
// keys past it). The defaults are the sysop's keys (chat, shell, time,
// security, hang-up ...).
inline constexpr uint8_t kHighestHotKeyScanCode = 150;
using KeyHook = std::function<void()>;
// A scan code past kHighestHotKeyScanCode has no slot: nothing is set and
// an empty hook is given.
void SetSysopKey(uint8_t scan_code, KeyHook hook);
KeyHook SysopKey(uint8_t scan_code);

// Called with the minutes left each time the session clock takes a minute;
// the default warns the caller at 3, 2 and 1 minutes and at 0.
using TimeLeftHook = std::function<void(uint16_t minutes_left)>;
void SetTimeLeftHook(TimeLeftHook hook);
TimeLeftHook CurrentTimeLeftHook();
// Called with the caller's idle minutes; true ends the session. The
// default warns at 3 idle minutes and ends the session at 4.
using InactivityHook = std::function<bool(uint16_t idle_minutes)>;
void SetInactivityHook(InactivityHook hook);
InactivityHook CurrentInactivityHook();

// How the sysop's keys show a text file (the lock-out screen, a macro that
// names a file); it reports as ShowTextFile does, which is the default.
using TextFileDisplay = std::function<uint8_t(std::string_view name, std::string_view stop_keys, bool paging)>;
void SetTextFileDisplay(TextFileDisplay display);

}  // namespace quelm::door
