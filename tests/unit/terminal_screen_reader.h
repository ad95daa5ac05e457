// An independent terminal emulator (libvterm) that the console's output is
// fed to, so tests compare what a sysop's terminal would show with the
// local screen's cells.
#pragma once

#include <vterm.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/local_screen.h"

namespace quelm::test {

// libvterm holds the address of this object and of its callback table, so a reader must stay where
// it was built for as long as the terminal lives.
class TerminalScreenReader {
 public:
  TerminalScreenReader() : terminal_(vterm_new(platform::kScreenRows, platform::kScreenColumns)) {
    // The output under test carries characters outside ASCII as several bytes. Without UTF-8 mode
    // libvterm would take each of those bytes for a character of its own.
    vterm_set_utf8(terminal_, 1);
    screen_ = vterm_obtain_screen(terminal_);
    // libvterm acts on a switch to the alternate screen only when this buffer exists; without it
    // OnProperty would not hear of the switch and AlternateScreen() would stay false.
    vterm_screen_enable_altscreen(screen_, 1);
    callbacks_.settermprop = &TerminalScreenReader::OnProperty;
    // The callbacks go in before the reset, so the properties the reset sets already reach
    // OnProperty.
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  // Frees the screen and state layers too: screen_ is borrowed from terminal_ and is not released
  // separately.
  ~TerminalScreenReader() { vterm_free(terminal_); }
  // A copy would free the same terminal twice, and the callbacks would still point at the first
  // object.
  TerminalScreenReader(const TerminalScreenReader&) = delete;
  TerminalScreenReader& operator=(const TerminalScreenReader&) = delete;

  void Write(std::string_view bytes) { vterm_input_write(terminal_, bytes.data(), bytes.size()); }

  // What one cell shows, 1-based: the code point, the 16-colour indexes
  // (-1 for the terminal's default colour) and blink.
  struct Shown {
    char32_t glyph = ' ';
    int foreground = -1;
    int background = -1;
    bool blink = false;
  };
  Shown At(int column, int row) const {
    VTermScreenCell cell{};
    // libvterm counts from 0 and takes the row first: column 40, row 12 is asked for as {11, 39}.
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    Shown shown;
    // A cell nothing was written to holds 0. It looks like a blank, so it equals the space that
    // Cp437CodePoint gives for byte 0.
    shown.glyph = cell.chars[0] == 0 ? U' ' : cell.chars[0];
    // A default or RGB colour stays -1. Expected() gives only 0 to 15, so a cell left in the
    // terminal's default colours counts as a difference even where it would look right.
    if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) shown.foreground = cell.fg.indexed.idx;
    if (VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) shown.background = cell.bg.indexed.idx;
    shown.blink = cell.attrs.blink != 0;
    return shown;
  }

  int CursorColumn() const { return Cursor().col + 1; }
  int CursorRow() const { return Cursor().row + 1; }
  bool CursorVisible() const { return cursor_visible_; }
  bool AlternateScreen() const { return alternate_screen_; }

  // How a PC cell must look on the terminal.
  static Shown Expected(const platform::Cell& cell) {
    // The PC has blue in bit 0 and red in bit 2, ANSI the other way round, so 1 and 4 change
    // places, as do 3 and 6.
    static constexpr std::array<int, 8> kAnsiOfPc{0, 4, 2, 6, 1, 5, 3, 7};
    Shown shown;
    shown.glyph = platform::Cp437CodePoint(cell.character);
    // Attribute 0x9E: the low three bits are 6, which maps to 3, and the bright bit makes it 11;
    // the background is 1, which maps to 4; the top bit sets blink.
    shown.foreground = kAnsiOfPc[cell.attribute & 7] + ((cell.attribute & 8) != 0 ? 8 : 0);
    shown.background = kAnsiOfPc[(cell.attribute >> 4) & 7];
    shown.blink = (cell.attribute & 0x80) != 0;
    return shown;
  }

  // The first cell that differs from the local screen, as text; empty when
  // the terminal shows every cell and the cursor as the screen has them.
  std::string Difference(const platform::LocalScreen& screen) const {
    for (int row = 1; row <= platform::kScreenRows; ++row) {
      for (int column = 1; column <= platform::kScreenColumns; ++column) {
        const Shown shown = At(column, row);
        const Shown expected = Expected(screen.At(column, row));
        if (shown.glyph != expected.glyph || shown.foreground != expected.foreground ||
            shown.background != expected.background || shown.blink != expected.blink) {
          return "cell " + std::to_string(column) + "," + std::to_string(row) + ": shows U+" +
                 Hex(shown.glyph) + " fg " + std::to_string(shown.foreground) + " bg " +
                 std::to_string(shown.background) + " blink " + std::to_string(shown.blink) + ", expected U+" +
                 Hex(expected.glyph) + " fg " + std::to_string(expected.foreground) + " bg " +
                 std::to_string(expected.background) + " blink " + std::to_string(expected.blink);
        }
      }
    }
    if (screen.cursor_visible() != cursor_visible_) return "cursor visibility differs";
    // The position of a hidden cursor is not compared, so a renderer need not move a cursor nobody
    // sees.
    if (screen.cursor_visible() &&
        (CursorColumn() != screen.AbsoluteColumn() || CursorRow() != screen.AbsoluteRow())) {
      return "cursor at " + std::to_string(CursorColumn()) + "," + std::to_string(CursorRow()) + ", expected " +
             std::to_string(screen.AbsoluteColumn()) + "," + std::to_string(screen.AbsoluteRow());
    }
    return "";
  }

 private:
  static std::string Hex(char32_t code_point) {
    char text[16];
    // At least four digits, as code points are usually written: 0x2554 gives "2554". Eight digits
    // and the end mark fit the buffer with room to spare.
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(code_point));
    return text;
  }

  VTermPos Cursor() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
    return position;
  }

  // Static because libvterm calls it through a plain C function pointer; the reader comes back as
  // the user pointer given to vterm_screen_set_callbacks.
  static int OnProperty(VTermProp property, VTermValue* value, void* user) {
    auto* self = static_cast<TerminalScreenReader*>(user);
    if (property == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean != 0;
    if (property == VTERM_PROP_ALTSCREEN) self->alternate_screen_ = value->boolean != 0;
    // Tells libvterm that the property was accepted, also for those not recorded here.
    return 1;
  }

  VTerm* terminal_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  bool cursor_visible_ = true;
  bool alternate_screen_ = false;
};

}  // namespace quelm::test
