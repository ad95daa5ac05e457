#include "platform/local_screen.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/byte_scan.h"
#include "platform/key_codes.h"

namespace quelm::platform {

namespace {

// The characters the console acts on; every other one is stored in a cell.
using ascii::kBackspace;
using ascii::kBell;
using ascii::kCarriageReturn;
using ascii::kLineFeed;

// Every character from here up is stored.
constexpr uint8_t kFirstStored = kCarriageReturn + 1;

bool IsStored(uint8_t character) {
  return character >= kFirstStored ||
         (character != kBell && character != kBackspace && character != kLineFeed && character != kCarriageReturn);
}

}  // namespace

// Where a cell is the character byte then the attribute byte in memory, the
// characters are interleaved with the attribute sixteen or eight at a time
// (with SSE2), four or two at a time otherwise. Most runs are short and of
// no round length: the last piece of a run is stored ending at the run's
// end, over cells already stored with the same values, so no run ends in a
// loop of single cells.
void LocalScreen::StoreCells(Cell* cells, std::string_view characters, uint8_t attribute) {
  const size_t count = characters.size();
  const char* const in = characters.data();
  if constexpr (std::endian::native == std::endian::little && sizeof(Cell) == 2 &&
                offsetof(Cell, character) == 0) {
    const auto four = [&](size_t at) {
      uint32_t bytes;
      std::memcpy(&bytes, in + at, sizeof bytes);
      uint64_t spread = bytes;
      spread = (spread | (spread << 16)) & 0x0000FFFF0000FFFFull;
      spread = (spread | (spread << 8)) & 0x00FF00FF00FF00FFull;
      spread |= 0x0100010001000100ull * attribute;
      std::memcpy(static_cast<void*>(cells + at), &spread, sizeof spread);
    };
#if defined(__SSE2__)
    if (count >= 8) {
      const __m128i attributes = _mm_set1_epi8(static_cast<char>(attribute));
      const auto sixteen = [&](size_t at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + at), _mm_unpacklo_epi8(bytes, attributes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + at + 8), _mm_unpackhi_epi8(bytes, attributes));
      };
      const auto eight = [&](size_t at) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + at), _mm_unpacklo_epi8(bytes, attributes));
      };
      if (count < 16) {
        eight(0);
        eight(count - 8);
        return;
      }
      size_t at = 0;
      for (; at + 16 <= count; at += 16) sixteen(at);
      if (at < count) sixteen(count - 16);
      return;
    }
#endif
    if (count >= 4) {
      size_t at = 0;
      for (; at + 4 <= count; at += 4) four(at);
      if (at < count) four(count - 4);
      return;
    }
    if (count >= 2) {
      const auto two = [&](size_t at) {
        const uint32_t pair = static_cast<uint8_t>(in[at]) | (uint32_t{attribute} << 8) |
                              (uint32_t{static_cast<uint8_t>(in[at + 1])} << 16) | (uint32_t{attribute} << 24);
        std::memcpy(static_cast<void*>(cells + at), &pair, sizeof pair);
      };
      two(0);
      two(count - 2);
      return;
    }
  }
  for (size_t at = 0; at < count; ++at) cells[at] = Cell{static_cast<uint8_t>(in[at]), attribute};
}

namespace {

Cell Blank(uint8_t attribute) { return Cell{' ', attribute}; }

// bytes[i] = bytes[i + 1] for the count (at most a screen's rows) bytes:
// two pieces of known length, both read before either is written, that
// may overlap, in place of a call of memmove for a few bytes each scroll.
void MoveDownOne(uint8_t* bytes, size_t count) {
  static_assert(kScreenRows <= 2 * 16);
  const auto two_pieces = [bytes, count](auto piece) {
    constexpr size_t kPiece = sizeof piece;
    decltype(piece) tail;
    std::memcpy(&piece, bytes + 1, kPiece);
    std::memcpy(&tail, bytes + 1 + count - kPiece, kPiece);
    std::memcpy(bytes, &piece, kPiece);
    std::memcpy(bytes + count - kPiece, &tail, kPiece);
  };
  if (count >= 16) {
    two_pieces(std::array<uint8_t, 16>{});
  } else if (count >= 8) {
    two_pieces(uint64_t{});
  } else if (count >= 4) {
    two_pieces(uint32_t{});
  } else {
    for (size_t i = 0; i < count; ++i) bytes[i] = bytes[i + 1];
  }
}

bool OnScreen(const Window& w) {
  return w.left >= 1 && w.top >= 1 && w.right <= kScreenColumns && w.bottom <= kScreenRows &&
         w.left <= w.right && w.top <= w.bottom;
}

}  // namespace

Cell& LocalScreen::At(int column, int row) {
  assert(column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows);
  Touch();
  return RowStart(row)[column - 1];
}

const Cell& LocalScreen::At(int column, int row) const {
  assert(column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows);
  return RowStart(row)[column - 1];
}

const LocalScreen::Cells& LocalScreen::cells() const {
  if (rows_moved_) PutRowsInOrder();
  return cells_;
}

void LocalScreen::PutRowsInOrder() const {
  const Cells stored = cells_;
  for (size_t row = 0; row < stored_row_.size(); ++row) {
    std::copy_n(stored.begin() + stored_row_[row] * kScreenColumns, kScreenColumns,
                cells_.begin() + static_cast<std::ptrdiff_t>(row * kScreenColumns));
  }
  stored_row_ = InOrder();
  rows_moved_ = false;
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

// Down one row, scrolling the window at its bottom row.
void LocalScreen::NewLine() {
  if (cursor_row_ < window_.bottom) {
    ++cursor_row_;
  } else {
    ScrollUp(window_.top, window_.bottom);
  }
}

void LocalScreen::Write(uint8_t character) {
  switch (character) {
    case kBell:
      ++bells_;
      return;
    case kBackspace:
      if (cursor_column_ > window_.left) --cursor_column_;
      break;
    case kLineFeed:
      NewLine();
      break;
    case kCarriageReturn:
      cursor_column_ = window_.left;
      break;
    default:
      RowStart(cursor_row_)[cursor_column_ - 1] = Cell{character, attribute_};
      if (cursor_column_ < window_.right) {
        ++cursor_column_;
      } else {
        cursor_column_ = window_.left;
        NewLine();
      }
      break;
  }
  Touch();
}

void LocalScreen::Write(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const auto first = static_cast<uint8_t>(text[at]);
    if (!IsStored(first)) {
      Write(first);
      ++at;
      continue;
    }
    const size_t count =
        LengthBefore(text.substr(at), kFirstStored, -1, [](uint8_t character) { return !IsStored(character); });
    WriteStored(text.substr(at, count));
    at += count;
  }
}

void LocalScreen::WriteStoredWrapping(std::string_view characters) {
  while (!characters.empty()) {
    // As many as fit before the window's right edge, then the wrap that the
    // last of them causes.
    const size_t room = static_cast<size_t>(window_.right - cursor_column_ + 1);
    const size_t count = std::min(room, characters.size());
    StoreCells(RowStart(cursor_row_) + (cursor_column_ - 1), characters.substr(0, count), attribute_);
    cursor_column_ += static_cast<int>(count);
    characters.remove_prefix(count);
    if (cursor_column_ > window_.right) {
      cursor_column_ = window_.left;
      NewLine();
    }
  }
  Touch();
}

// Blanks go straight into the row, eight cells to a store with SSE2, four
// otherwise, the last store ending at the row's end: a scroll blanks a row
// in the attribute of the moment, which is seldom the last one's.
void LocalScreen::FillRow(int row, int left, int right) {
  if (left > right) return;
  Cell* const cells = RowStart(row) + left - 1;
  const auto count = static_cast<size_t>(right - left + 1);
  if constexpr (std::endian::native == std::endian::little && sizeof(Cell) == 2 && offsetof(Cell, character) == 0) {
    const auto blank = static_cast<uint16_t>(' ' | attribute_ << 8);
#if defined(__SSE2__)
    if (count >= 8) {
      const __m128i blanks = _mm_set1_epi16(static_cast<short>(blank));
      size_t at = 0;
      for (; at + 8 <= count; at += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + at), blanks);
      if (at < count) _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + count - 8), blanks);
      return;
    }
#endif
    if (count >= 4) {
      const uint64_t blanks = 0x0001000100010001ull * blank;
      size_t at = 0;
      for (; at + 4 <= count; at += 4) std::memcpy(static_cast<void*>(cells + at), &blanks, sizeof blanks);
      if (at < count) std::memcpy(static_cast<void*>(cells + count - 4), &blanks, sizeof blanks);
      return;
    }
  }
  std::fill_n(cells, count, Blank(attribute_));
}

void LocalScreen::ClearWindow() {
  for (int row = window_.top; row <= window_.bottom; ++row) FillRow(row, window_.left, window_.right);
  cursor_column_ = window_.left;
  cursor_row_ = window_.top;
  Touch();
}

void LocalScreen::ClearToEndOfLine() {
  FillRow(cursor_row_, cursor_column_, window_.right);
  Touch();
}

void LocalScreen::InsertLine() { ScrollDown(cursor_row_, window_.bottom); }

void LocalScreen::DeleteLine() { ScrollUp(cursor_row_, window_.bottom); }

// Rows top to bottom of the window's columns move up one; the bottom row
// is blanked.
void LocalScreen::ScrollUp(int top, int bottom) {
  const int width = window_.right - window_.left + 1;
  if (width == kScreenColumns) {
    // The top row's storage becomes the bottom row, blanked below. (One
    // place along: a move of bytes, which a general rotation is not.)
    uint8_t* const first = stored_row_.data() + (top - 1);
    const uint8_t top_row = *first;
    MoveDownOne(first, static_cast<size_t>(bottom - top));
    first[bottom - top] = top_row;
    rows_moved_ = true;
  } else {
    for (int row = top; row < bottom; ++row) {
      std::copy_n(RowStart(row + 1) + window_.left - 1, width, RowStart(row) + window_.left - 1);
    }
  }
  FillRow(bottom, window_.left, window_.right);
  Touch();
}

void LocalScreen::ScrollDown(int top, int bottom) {
  const int width = window_.right - window_.left + 1;
  if (width == kScreenColumns) {
    const auto first = stored_row_.begin() + (top - 1);
    std::rotate(first, stored_row_.begin() + (bottom - 1), stored_row_.begin() + bottom);
    rows_moved_ = true;
  } else {
    for (int row = bottom; row > top; --row) {
      std::copy_n(RowStart(row - 1) + window_.left - 1, width, RowStart(row) + window_.left - 1);
    }
  }
  FillRow(top, window_.left, window_.right);
  Touch();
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
