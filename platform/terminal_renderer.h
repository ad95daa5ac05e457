// Draws the local screen's cells on an xterm-compatible terminal: each cell
// as its code page 437 glyph in UTF-8, PC colours as the 16 ANSI colours
// with blink, and only what changed since the previous frame. The cursor's
// position and visibility come last, so the terminal's cursor rests where
// the door's is.
#pragma once

#include <string>

#include "platform/local_screen.h"

namespace quelm::platform {

class TerminalRenderer {
 public:
  // Appends to `out` the bytes that turn the terminal's picture of the last
  // frame into this one; nothing when nothing changed.
  void Render(const LocalScreen& screen, std::string& out);
  // The next frame is drawn whole on a cleared screen, as for a terminal
  // whose contents are unknown (at start, after a child program, after a
  // change of window size).
  void ForceFullRedraw() { full_redraw_ = true; }
  // Forgets everything drawn.
  void Reset() { *this = TerminalRenderer{}; }

 private:
  void MoveTo(int column, int row, std::string& out);
  void SetAttribute(uint8_t attribute, std::string& out);
  void DrawCell(int column, int row, const Cell& cell, std::string& out);
  void DrawCursor(const LocalScreen& screen, std::string& out);

  LocalScreen::Cells shown_{};  // what the terminal shows
  bool full_redraw_ = true;
  // What the terminal's own state is known to be; -1 or 0 when unknown.
  int attribute_ = -1;
  int cursor_column_ = 0;
  int cursor_row_ = 0;
  int cursor_visible_ = -1;
};

}  // namespace quelm::platform
