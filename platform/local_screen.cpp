#include "platform/local_screen.h"

#include <algorithm>
#include <cassert>

namespace quelm::platform {

namespace {

Cell Blank(uint8_t attribute) { return Cell{' ', attribute}; }

bool OnScreen(const Window& w) {
  return w.left >= 1 && w.top >= 1 && w.right <= kScreenColumns && w.bottom <= kScreenRows &&
         w.left <= w.right && w.top <= w.bottom;
}

}  // namespace

Cell& LocalScreen::At(int column, int row) {
  assert(column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows);
  Touch();
  return cells_[static_cast<size_t>((row - 1) * kScreenColumns + (column - 1))];
}

const Cell& LocalScreen::At(int column, int row) const {
  assert(column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows);
  return cells_[static_cast<size_t>((row - 1) * kScreenColumns + (column - 1))];
}

void LocalScreen::GoTo(int column, int row) {
  const int absolute_column = window_.left + column - 1;
  const int absolute_row = window_.top + row - 1;
  if (column < 1 || row < 1 || absolute_column > window_.right || absolute_row > window_.bottom) {
    return;
  }
  cursor_column_ = absolute_column;
  cursor_row_ = absolute_row;
  Touch();
}

bool LocalScreen::SetWindow(const Window& window) {
  if (!OnScreen(window)) return false;
  window_ = window;
  cursor_column_ = window.left;
  cursor_row_ = window.top;
  Touch();
  return true;
}

void LocalScreen::Write(uint8_t character) {
  switch (character) {
    case 0x07:
      ++bells_;
      return;
    case 0x08:
      if (cursor_column_ > window_.left) --cursor_column_;
      break;
    case 0x0A:
      if (cursor_row_ < window_.bottom) {
        ++cursor_row_;
      } else {
        ScrollUp(window_.top, window_.bottom);
      }
      break;
    case 0x0D:
      cursor_column_ = window_.left;
      break;
    default:
      At(cursor_column_, cursor_row_) = Cell{character, attribute_};
      if (cursor_column_ < window_.right) {
        ++cursor_column_;
      } else {
        cursor_column_ = window_.left;
        if (cursor_row_ < window_.bottom) {
          ++cursor_row_;
        } else {
          ScrollUp(window_.top, window_.bottom);
        }
      }
      break;
  }
  Touch();
}

void LocalScreen::ClearWindow() {
  for (int row = window_.top; row <= window_.bottom; ++row) {
    for (int column = window_.left; column <= window_.right; ++column) {
      At(column, row) = Blank(attribute_);
    }
  }
  cursor_column_ = window_.left;
  cursor_row_ = window_.top;
  Touch();
}

void LocalScreen::ClearToEndOfLine() {
  for (int column = cursor_column_; column <= window_.right; ++column) {
    At(column, cursor_row_) = Blank(attribute_);
  }
}

void LocalScreen::InsertLine() { ScrollDown(cursor_row_, window_.bottom); }

void LocalScreen::DeleteLine() { ScrollUp(cursor_row_, window_.bottom); }

void LocalScreen::ScrollUp(int top, int bottom) {
  for (int row = top; row < bottom; ++row) {
    for (int column = window_.left; column <= window_.right; ++column) {
      At(column, row) = At(column, row + 1);
    }
  }
  for (int column = window_.left; column <= window_.right; ++column) {
    At(column, bottom) = Blank(attribute_);
  }
}

void LocalScreen::ScrollDown(int top, int bottom) {
  for (int row = bottom; row > top; --row) {
    for (int column = window_.left; column <= window_.right; ++column) {
      At(column, row) = At(column, row - 1);
    }
  }
  for (int column = window_.left; column <= window_.right; ++column) {
    At(column, top) = Blank(attribute_);
  }
}

void LocalScreen::SetCursorVisible(bool visible) {
  cursor_visible_ = visible;
  Touch();
}

void LocalScreen::Reset() { *this = LocalScreen{}; }

LocalScreen& Screen() {
  static LocalScreen screen;
  return screen;
}

}  // namespace quelm::platform
