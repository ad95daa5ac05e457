// An independent terminal emulator (libvterm) that reads what a terminal
// receives, so tests can look at the screen a person would see.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace quelm::test {

struct TerminalCell {
  uint32_t glyph = ' ';  // Unicode code point
  int foreground = 7;    // 0..15, as the terminal's palette index
  int background = 0;
  bool blink = false;
  bool bold = false;
};

class TerminalScreen {
 public:
  explicit TerminalScreen(int columns = 80, int rows = 25);
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  void Feed(std::string_view bytes);
  // 1-based column and row.
  TerminalCell CellAt(int column, int row) const;
  // The row's glyphs as UTF-8.
  std::string RowText(int row) const;
  int CursorColumn() const;
  int CursorRow() const;

 private:
  VTerm* vterm_;
  VTermScreen* screen_;
  int columns_;
};

// The UTF-8 of a code point.
std::string Utf8(uint32_t code_point);

}  // namespace quelm::test
