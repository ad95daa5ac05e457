#include "platform/terminal_renderer.h"

#include <array>
#include <charconv>

#include "platform/cp437.h"

namespace quelm::platform {

namespace {

// ANSI numbers its colours red-green-blue from bit 0, the PC blue-green-red.
constexpr std::array<int, 8> kPcToAnsi{0, 4, 2, 6, 1, 5, 3, 7};

// Re-sending up to this many unchanged cells is shorter than a cursor move.
constexpr int kLongestSkipRewritten = 4;

// A full frame: 2000 cells of up to three bytes, and colour changes.
constexpr size_t kFullFrameReserve = 16 * 1024;

void AppendNumber(int number, std::string& out) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  out.append(digits, result.ptr);
}

size_t Index(int column, int row) { return static_cast<size_t>((row - 1) * kScreenColumns + (column - 1)); }

int Foreground(uint8_t attribute) {
  const int colour = attribute & 0x0F;
  return (colour & 8) != 0 ? 90 + kPcToAnsi[colour & 7] : 30 + kPcToAnsi[colour];
}

int Background(uint8_t attribute) { return 40 + kPcToAnsi[(attribute >> 4) & 7]; }

bool Blinks(uint8_t attribute) { return (attribute & 0x80) != 0; }

}  // namespace

void TerminalRenderer::Render(const LocalScreen& screen, std::string& out) {
  if (full_redraw_) {
    out.reserve(out.size() + kFullFrameReserve);
    // Home, default colours, clear: the terminal's picture is known after it.
    out += "\x1b[H\x1b[0m\x1b[2J";
    attribute_ = -1;
    cursor_column_ = 1;
    cursor_row_ = 1;
    cursor_visible_ = -1;
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& cell = screen.At(column, row);
      if (!full_redraw_ && cell == shown_[Index(column, row)]) continue;
      MoveTo(column, row, out);
      DrawCell(column, row, cell, out);
    }
  }
  full_redraw_ = false;
  DrawCursor(screen, out);
}

void TerminalRenderer::MoveTo(int column, int row, std::string& out) {
  if (cursor_row_ == row && cursor_column_ == column) return;
  const int skipped = column - cursor_column_;
  if (cursor_row_ == row && cursor_column_ > 0 && skipped > 0 && skipped <= kLongestSkipRewritten) {
    // Unchanged cells in the terminal's current colour are shorter to send
    // again than to jump over.
    bool same_colour = true;
    for (int c = cursor_column_; c < column; ++c) same_colour &= shown_[Index(c, row)].attribute == attribute_;
    if (same_colour) {
      for (int c = cursor_column_; c < column; ++c) out += Cp437Utf8(shown_[Index(c, row)].character);
      cursor_column_ = column;
      return;
    }
  }
  out += "\x1b[";
  AppendNumber(row, out);
  out += ';';
  AppendNumber(column, out);
  out += 'H';
  cursor_column_ = column;
  cursor_row_ = row;
}

void TerminalRenderer::SetAttribute(uint8_t attribute, std::string& out) {
  if (attribute_ == attribute) return;
  out += "\x1b[";
  if (attribute_ < 0) {
    // Unknown colours: start from the terminal's default and set all.
    out += "0;";
    AppendNumber(Foreground(attribute), out);
    out += ';';
    AppendNumber(Background(attribute), out);
    if (Blinks(attribute)) out += ";5";
  } else {
    const auto shown = static_cast<uint8_t>(attribute_);
    const char* separator = "";
    if ((shown & 0x0F) != (attribute & 0x0F)) {
      AppendNumber(Foreground(attribute), out);
      separator = ";";
    }
    if ((shown & 0x70) != (attribute & 0x70)) {
      out += separator;
      AppendNumber(Background(attribute), out);
      separator = ";";
    }
    if (Blinks(shown) != Blinks(attribute)) {
      out += separator;
      out += Blinks(attribute) ? "5" : "25";
    }
  }
  out += 'm';
  attribute_ = attribute;
}

void TerminalRenderer::DrawCell(int column, int row, const Cell& cell, std::string& out) {
  SetAttribute(cell.attribute, out);
  out += Cp437Utf8(cell.character);
  shown_[Index(column, row)] = cell;
  // In the last column the terminal's cursor stays put or waits to wrap,
  // depending on its modes: its position is unknown until the next move.
  cursor_column_ = column < kScreenColumns ? column + 1 : 0;
}

void TerminalRenderer::DrawCursor(const LocalScreen& screen, std::string& out) {
  const bool visible = screen.cursor_visible();
  if (visible) MoveTo(screen.AbsoluteColumn(), screen.AbsoluteRow(), out);
  if (cursor_visible_ != static_cast<int>(visible)) {
    out += visible ? "\x1b[?25h" : "\x1b[?25l";
    cursor_visible_ = visible;
  }
}

}  // namespace quelm::platform
