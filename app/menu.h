// The menu bar under the wall, and the entry of a new line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelm {

enum class MenuChoice { kNewLine, kExit };

struct NewWallLine {
  std::string text;  // 1 to 72 characters
  int16_t colour;    // 1 to 14
};

MenuChoice RunMenuBar();
std::optional<NewWallLine> EnterNewLine();
// A three-row red box with a title; leaves the cursor in its middle row.
void PromptBox(std::string_view title, uint8_t row);
void ColourPalette();
// Asks for a number in low..high at the field until one is given.
void ReadNumber(std::string& buffer, int16_t low, int16_t high, uint8_t column, uint8_t row);

}  // namespace quelm
