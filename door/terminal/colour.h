// The PC's sixteen text colours and the attribute byte of a screen cell:
// the foreground in bits 0 to 3 (bit 3 its bright half), the background in
// bits 4 to 6, blink in bit 7. The ANSI and AVATAR stages, the screen
// primitives and the wall all speak of colours through this one header.
#pragma once

#include <cstdint>

namespace quelm {

namespace colour {
// Unscoped, so that a colour is the number the run time's TextColor takes.
enum Colour : uint8_t {
  kBlack,
  kBlue,
  kGreen,
  kCyan,
  kRed,
  kMagenta,
  kBrown,
  kLightGrey,
  kDarkGrey,
  kLightBlue,
  kLightGreen,
  kLightCyan,
  kLightRed,
  kLightMagenta,
  kYellow,
  kWhite,
};
}  // namespace colour

using TextAttribute = uint8_t;

namespace attribute {
constexpr TextAttribute kBright = 0x08;
constexpr TextAttribute kBackgroundBits = 0x70;
constexpr TextAttribute kBlink = 0x80;

// The foreground colour 0 to 15, bright half included.
constexpr uint8_t Foreground(TextAttribute attribute) { return attribute & 0x0F; }
// The background colour 0 to 7.
constexpr uint8_t Background(TextAttribute attribute) { return (attribute >> 4) & 0x07; }
constexpr bool Blinks(TextAttribute attribute) { return (attribute & kBlink) != 0; }
constexpr bool Bright(TextAttribute attribute) { return (attribute & kBright) != 0; }

// The attribute with a new foreground; the background stays. A colour past
// 15 is its low four bits blinking, as the run time's TextColor takes it.
constexpr TextAttribute WithForeground(TextAttribute attribute, uint8_t colour) {
  const auto foreground = static_cast<TextAttribute>(colour > 15 ? (colour & 0x0F) | kBlink : colour);
  return static_cast<TextAttribute>((attribute & kBackgroundBits) | foreground);
}
// The attribute with a new background (0 to 7; higher bits are dropped);
// the foreground and blink stay.
constexpr TextAttribute WithBackground(TextAttribute attribute, uint8_t colour) {
  return static_cast<TextAttribute>((attribute & ~kBackgroundBits) | ((colour & 0x07) << 4));
}
}  // namespace attribute

}  // namespace quelm
