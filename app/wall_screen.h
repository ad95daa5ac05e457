// The wall screen: the logo, the frame with its version tag, and the wall
// lines flashed in from dark grey through white to their own colours.
#pragma once

#include <cstdint>
#include <string_view>

namespace quelm {

// Who wrote a text the wall shows: the wall's own texts keep every code, a
// caller's line goes through the output device's path for caller text.
enum class TextAuthor { kWall, kCaller };

// Writes text at a place three times, in three colours, with pauses.
void FlashWrite(uint8_t column, uint8_t row, uint8_t first_colour, uint8_t second_colour, uint8_t final_colour,
                uint16_t step_milliseconds, std::string_view text, TextAuthor author = TextAuthor::kWall);
void DrawWallScreen();
// Flashes each wall line in on its row; a plain-text caller, whose cursor
// cannot go up, gets them under the frame instead, one per line.
void ListWallLines();

}  // namespace quelm
