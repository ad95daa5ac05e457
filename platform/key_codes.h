// The PC's character and key codes by name: the control characters (ASCII's
// names) that the door writes, reads and parses, and the BIOS scan codes of
// the extended keys the door acts on. One list, used by the door and by the
// platform's key decoder alike.
#pragma once

#include <cstdint>

namespace quelm::platform {

namespace ascii {
constexpr uint8_t kNul = 0x00;  // also the first half of an extended key
constexpr uint8_t kBell = 0x07;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kFormFeed = 0x0C;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kEnter = kCarriageReturn;  // the key gives CR
constexpr uint8_t kCtrlV = 0x16;
constexpr uint8_t kCancel = 0x18;
constexpr uint8_t kCtrlY = 0x19;
constexpr uint8_t kSubstitute = 0x1A;  // Ctrl-Z, which also ends a DOS text file's data
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kDelete = 0x7F;
}  // namespace ascii

// The second byte of an extended key (after NUL), as the BIOS numbers it.
namespace scan_code {
constexpr uint8_t kShiftTab = 15;
constexpr uint8_t kF1 = 59, kF8 = 66, kF9 = 67, kF10 = 68;
constexpr uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80, kPgDn = 81,
                  kIns = 82, kDel = 83;
constexpr uint8_t kCtrlLeft = 115, kCtrlRight = 116;
constexpr uint8_t kAltF1 = 104, kAltF10 = 113;
}  // namespace scan_code

}  // namespace quelm::platform
