/*
 * Runs a door's drawing inside an off-screen session and reads the resulting screen back row by
 * row as characters and attributes.
 */
#include "quelm/off_screen.h"

#include "door/session/off_screen_session.h"
#include "platform/cp437.h"
#include "platform/local_screen.h"

namespace quelm::door {

void DrawOffScreen(const std::function<void()>& draw) {
  StartOffScreenSession();
  try {
    draw();
  } catch (...) {
    // The session must end on this path too, before the exception goes on to the caller.
    EndOffScreenSession();
    throw;
  }
  EndOffScreenSession();
}

// Columns count from 1 but the strings from 0: column 1 is at index 0 of both.
ScreenRow ReadScreenRow(int row) {
  ScreenRow shown;
  for (int column = 1; column <= platform::kScreenColumns; ++column) {
    const platform::Cell& cell = platform::Screen().At(column, row);
    shown.characters += static_cast<char>(cell.character);
    shown.attributes += static_cast<char>(cell.attribute);
  }
  return shown;
}

std::string_view Cp437Glyph(uint8_t character) { return platform::Cp437Utf8(character); }

}  // namespace quelm::door
