// The sysop's local text screen: 80 x 25 cells of character and attribute,
// with the local console's window, cursor and current attribute on top. It
// knows nothing about terminals; the console's renderer pulls its cells.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quelm::platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

// A window in absolute screen coordinates, 1-based and inclusive.
struct Window {
  int left = 1;
  int top = 1;
  int right = kScreenColumns;
  int bottom = kScreenRows;
  bool operator==(const Window&) const = default;
};

class LocalScreen {
 public:
  using Cells = std::array<Cell, kScreenColumns * kScreenRows>;

  // Direct access to the cell memory, absolute 1-based column and row; the
  // position must lie on the screen.
  Cell& At(int column, int row);
  const Cell& At(int column, int row) const;
  // All the cells, row by row from the top.
  const Cells& cells() const;

  uint8_t attribute() const { return attribute_; }
  void SetAttribute(uint8_t attribute) { attribute_ = attribute; }

  // Cursor position relative to the window, 1-based.
  int CursorColumn() const { return cursor_column_ - window_.left + 1; }
  int CursorRow() const { return cursor_row_ - window_.top + 1; }
  // Absolute cursor position on the screen.
  int AbsoluteColumn() const { return cursor_column_; }
  int AbsoluteRow() const { return cursor_row_; }

  // Moves the cursor to a window-relative position; outside the window the
  // call is ignored and the cursor stays.
  void GoTo(int column, int row);

  const Window& window() const { return window_; }
  // Sets the window (absolute coordinates) and homes the cursor in it. A
  // window off the screen or with left > right or top > bottom is refused.
  bool SetWindow(const Window& window);

  // Writes one character as the console does: BEL sounds, BS moves left in
  // the window, LF moves down and scrolls at the bottom, CR returns to the
  // left edge, anything else is stored and the cursor advances, wrapping and
  // scrolling at the window's edge.
  void Write(uint8_t character);
  // Writes each character of the text in turn, as Write does, with runs of
  // stored characters going straight into the cells.
  void Write(std::string_view text);
  // Stores characters that are all stored ones (none of BEL, BS, LF and CR),
  // wrapping and scrolling at the window's edge as Write does: for a caller
  // that has looked for the control characters already.
  void WriteStored(std::string_view characters) {
    // Most runs end before the window's right edge: no wrap to work out.
    if (characters.size() <= static_cast<size_t>(window_.right - cursor_column_)) {
      StoreCells(RowStart(cursor_row_) + (cursor_column_ - 1), characters, attribute_);
      cursor_column_ += static_cast<int>(characters.size());
      Touch();
      return;
    }
    WriteStoredWrapping(characters);
  }
  void ClearWindow();
  void ClearToEndOfLine();
  void InsertLine();
  void DeleteLine();

  bool cursor_visible() const { return cursor_visible_; }
  void SetCursorVisible(bool visible);

  // Counts every change of cells, cursor or cursor shape, so that a renderer
  // can tell cheaply whether there is anything to draw.
  uint64_t generation() const { return generation_; }
  // The number of BEL characters written so far.
  uint64_t bells() const { return bells_; }

  // Back to the state of a freshly started console.
  void Reset();

 private:
  // A scroll of full-width rows moves no cells: it rotates which stored row
  // each screen row is. cells() puts the rows back in order when asked.
  Cell* RowStart(int row) const { return cells_.data() + stored_row_[static_cast<size_t>(row - 1)] * kScreenColumns; }
  void PutRowsInOrder() const;
  void WriteStoredWrapping(std::string_view characters);
  // Puts the characters into consecutive cells, all in one attribute.
  static void StoreCells(Cell* cells, std::string_view characters, uint8_t attribute);
  void NewLine();
  void ScrollUp(int top, int bottom);
  void ScrollDown(int top, int bottom);
  void FillRow(int row, int left, int right);
  void Touch() { ++generation_; }
  static constexpr std::array<uint8_t, kScreenRows> InOrder() {
    std::array<uint8_t, kScreenRows> rows{};
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i);
    return rows;
  }

  mutable Cells cells_{};
  // The stored row that each screen row is (0-based, top first).
  mutable std::array<uint8_t, kScreenRows> stored_row_ = InOrder();
  mutable bool rows_moved_ = false;
  Window window_{};
  int cursor_column_ = 1;
  int cursor_row_ = 1;
  uint8_t attribute_ = 0x07;
  bool cursor_visible_ = true;
  uint64_t generation_ = 0;
  uint64_t bells_ = 0;
};

// The one local screen of the process.
LocalScreen& Screen();

}  // namespace quelm::platform
