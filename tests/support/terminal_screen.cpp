/*
 * Wraps a libvterm terminal: Feed passes it bytes, and the readers turn its cells and cursor into
 * values a test can compare. libvterm keeps its parser state between calls, so an escape sequence
 * may be split over two feeds. Positions are 1-based here and 0-based in libvterm, so they are
 * shifted by one on the way in and out.
 */
#include "support/terminal_screen.h"

#include <vterm.h>

namespace quelm::test {

namespace {

int PaletteIndex(VTermScreen* screen, VTermColor colour, bool foreground) {
  // The defaults are checked first, because a default colour also carries a type of its own; an
  // RGB colour gives -1.
  if (VTERM_COLOR_IS_DEFAULT_FG(&colour)) return 7;
  if (VTERM_COLOR_IS_DEFAULT_BG(&colour)) return 0;
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  (void)screen;
  (void)foreground;
  return -1;
}

}  // namespace

std::string Utf8(uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+2554 becomes E2 95 94: the top four bits, then six and six.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

TerminalScreen::TerminalScreen(int columns, int rows) : columns_(columns) {
  vterm_ = vterm_new(rows, columns);
  vterm_set_utf8(vterm_, 1);
  // The screen belongs to vterm_ and goes with it in vterm_free.
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_reset(screen_, 1);
}

TerminalScreen::~TerminalScreen() { vterm_free(vterm_); }

void TerminalScreen::Feed(std::string_view bytes) { vterm_input_write(vterm_, bytes.data(), bytes.size()); }

TerminalCell TerminalScreen::CellAt(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  TerminalCell result;
  // An erased cell holds 0, which is given as a blank; combining marks after the first character
  // are left out.
  result.glyph = cell.chars[0] == 0 ? ' ' : cell.chars[0];
  result.foreground = PaletteIndex(screen_, cell.fg, true);
  result.background = PaletteIndex(screen_, cell.bg, false);
  result.blink = cell.attrs.blink != 0;
  result.bold = cell.attrs.bold != 0;
  return result;
}

std::string TerminalScreen::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) text += Utf8(CellAt(column, row).glyph);
  return text;
}

int TerminalScreen::CursorColumn() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.col + 1;
}

int TerminalScreen::CursorRow() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.row + 1;
}

}  // namespace quelm::test
