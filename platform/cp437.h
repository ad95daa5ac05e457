// Code page 437, the PC's character set, as Unicode: every byte of a cell is
// shown with the glyph the PC's screen gives it, control bytes included.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quelm::platform {

// The code point of the glyph of a byte. Byte 0 shows as a space; bytes 1
// to 31 and 127 have graphic glyphs (faces, card suits, arrows, the house).
char32_t Cp437CodePoint(uint8_t byte);

// The same glyph as UTF-8, one to three bytes.
std::string_view Cp437Utf8(uint8_t byte);

// A byte as UTF-8 in a slot of four: up to three bytes (the rest zero) and
// their count, so that a whole slot can be stored at once.
struct Utf8Glyph {
  char bytes[3] = {};
  uint8_t length = 0;
};
static_assert(sizeof(Utf8Glyph) == 4);

// Every byte as a UTF-8 terminal's line carries it: below 128 the byte
// itself (control bytes and ESC act on the terminal), from 128 its glyph.
// Constant data, for a loop that encodes a whole write without a call or a
// branch per byte.
const std::array<Utf8Glyph, 256>& Cp437Utf8LineBytes();

// The byte from 128 to 255 whose glyph is the code point, if there is one:
// how a letter typed on a Unicode keyboard ("é") becomes the PC's byte.
// Control glyphs are left out so that no typed symbol turns into a control key.
std::optional<uint8_t> Cp437HighByte(char32_t code_point);

}  // namespace quelm::platform
