#include "app/wall_screen.h"

#include <string>

#include "app/wall_file.h"
#include "quelm/door.h"

namespace quelm {

using namespace door;

namespace {

constexpr int kLogoRows = 6;
const char* const kLogo[kLogoRows] = {
    ":.:    ______   _    _   ______   _        __  __    .:. .:. .:. .:. .:. .:.",
    " .:   /  __  \\ | |  | | |  ____| | |      |  \\/  |   :. .:. .:. .:. .:. .:. .",
    ":.:   | |  | | | |  | | | |__    | |      | \\  / |   . .:. .:. .:. .:. .:. .:",
    " .:   | |  | | | |  | | |  __|   | |      | |\\/| |    .:. .:. .:. .:. .:. .:.",
    ":.:   | |__\\ \\ | |__| | | |____  | |____  | |  | |   .:. .:. .:. .:. .:. .:.:",
    " .:   \\_____\\_\\\\______/ |______| |______| |_|  |_|   :. .:. .:. .:. .:. .:",
};

// Code page 437 box drawing.
constexpr char kDoubleTopLeft = '\xC9', kDoubleTopRight = '\xBB', kDoubleBottomLeft = '\xC8',
               kDoubleBottomRight = '\xBC', kDoubleHorizontal = '\xCD', kDoubleVertical = '\xBA',
               kDoubleTeeRight = '\xCC', kDoubleTeeLeft = '\xB9', kSingleHorizontal = '\xC4',
               kSingleVertical = '\xB3';

std::string Run(char c, int count) { return std::string(static_cast<size_t>(count), c); }

struct Piece {
  uint8_t colour;
  std::string text;
};

// Writes one frame row piece by piece, each in its colour; a line end
// follows unless the row is the frame's last.
void WriteFrameRow(std::initializer_list<Piece> pieces, bool line_end = true) {
  const Piece* last = pieces.end() - 1;
  for (const Piece& piece : pieces) {
    SetTextColour(piece.colour);
    if (&piece == last && line_end) {
      WriteLine(piece.text);
    } else {
      Write(piece.text);
    }
  }
}

std::string Side(char left, char right) { return std::string("  ") + left + Run(' ', 73) + right; }

void DrawFrame() {
  using namespace colour;
  WriteFrameRow({{kLightGrey, std::string("  ") + kDoubleTopLeft + Run(kDoubleHorizontal, 5) + kSingleHorizontal},
                 {kDarkGrey, Run(kSingleHorizontal, 55)},
                 {kLightGrey, kSingleHorizontal + Run(kDoubleHorizontal, 11) + kDoubleTopRight}});
  WriteFrameRow({{kLightGrey, Side(kDoubleVertical, kDoubleVertical)}});
  WriteFrameRow({{kLightGrey, Side(kDoubleVertical, kDoubleVertical)}});
  WriteFrameRow({{kLightGrey, Side(kSingleVertical, kDoubleVertical)}});
  WriteFrameRow({{kDarkGrey, std::string("  ") + kSingleVertical},
                 {kLightGrey, Run(' ', 73) + kSingleVertical}});
  for (int row = 13; row <= 17; ++row) WriteFrameRow({{kDarkGrey, Side(kSingleVertical, kSingleVertical)}});
  WriteFrameRow({{kLightGrey, Side(kSingleVertical, kSingleVertical)}});
  WriteFrameRow({{kLightGrey, Side(kDoubleVertical, kDoubleVertical)}});
  WriteFrameRow({{kLightGrey, Side(kDoubleVertical, kDoubleVertical)}});
  WriteFrameRow({{kLightGrey, std::string("  ") + kDoubleTeeRight + Run(kDoubleHorizontal, 6) + kSingleHorizontal},
                 {kDarkGrey, Run(kSingleHorizontal, 61)},
                 {kLightGrey, kSingleHorizontal + Run(kDoubleHorizontal, 4) + kDoubleTeeLeft}});
  WriteFrameRow({{kLightGrey, Side(kDoubleVertical, kDoubleVertical)}});
  // The last row is one column wider than the others. It ends without a line
  // end: with the status line shown the window ends at row 23, and a line end
  // there would scroll the local screen while the caller's only moves down.
  WriteFrameRow({{kLightGrey, std::string("  ") + kDoubleBottomLeft + Run(kDoubleHorizontal, 4) + kSingleHorizontal},
                 {kDarkGrey, Run(kSingleHorizontal, 2)},
                 {kLightGrey, std::string(1, kSingleHorizontal) + "[" + Run(' ', 16) + "]" + kSingleHorizontal},
                 {kDarkGrey, Run(kSingleHorizontal, 13) + "[aNSi BY SoLaRiFiZeN]" + Run(kSingleHorizontal, 5)},
                 {kLightGrey, kSingleHorizontal + Run(kDoubleHorizontal, 7) + kDoubleBottomRight}},
                false);
}

void DrawVersionTag() {
  static constexpr char kTag[] = "Z.u.K QuElM vi.0";
  static constexpr uint8_t kTagColours[16] = {
      colour::kMagenta, colour::kLightGrey,    colour::kLightMagenta, colour::kLightGrey,
      colour::kMagenta, colour::kMagenta,      colour::kMagenta,      colour::kMagenta,
      colour::kMagenta, colour::kLightMagenta, colour::kMagenta,      colour::kMagenta,
      colour::kMagenta, colour::kLightMagenta, colour::kLightGrey,    colour::kLightMagenta};
  static_assert(sizeof kTag - 1 == sizeof kTagColours, "one colour for every character of the tag");
  MoveCursor(13, 23);
  for (size_t i = 0; i < sizeof kTagColours; ++i) {
    SetTextColour(kTagColours[i]);
    Write(std::string_view(&kTag[i], 1));
  }
}

}  // namespace

void FlashWrite(uint8_t column, uint8_t row, uint8_t first_colour, uint8_t second_colour, uint8_t final_colour,
                uint16_t step_milliseconds, std::string_view text, TextAuthor author) {
  const auto write = [author, text] {
    if (author == TextAuthor::kCaller) {
      WriteCallerText(text);
    } else {
      Write(text);
    }
  };
  DoorDelay(600);
  MoveCursor(column, row);
  SetTextColour(first_colour);
  write();
  DoorDelay(step_milliseconds);
  MoveCursor(column, row);
  SetTextColour(second_colour);
  write();
  DoorDelay(step_milliseconds);
  MoveCursor(column, row);
  SetTextColour(final_colour);
  write();
}

void DrawWallScreen() {
  SetTextColour(colour::kLightGrey);
  SetTextBackground(colour::kBlack);
  ClearScreen();
  SetTextColour(colour::kDarkGrey);
  for (const char* row : kLogo) WriteLine(row);
  WriteLine();
  DrawFrame();
  DrawVersionTag();
}

void ListWallLines() {
  const WallLinesState& wall = WallLines();
  // Plain text cannot move the cursor up, so the flash in place would draw
  // every line on the frame's bottom row, where the menu then covers it. A
  // plain caller gets the lines under the frame instead, once each, and the
  // menu on the row after them.
  const bool plain = SessionActive() && CurrentCaller().terminal.Plain();
  if (plain) WriteLine();
  if (wall.count == 0 || wall.text[0].empty()) return;
  for (int slot = 0; slot < wall.count; ++slot) {
    // A line with an empty text hides itself and every line after it.
    if (wall.text[slot].empty()) break;
    if (plain) {
      SetTextColour(static_cast<uint8_t>(wall.colour[slot] & 0xFF));
      WriteCallerText("`c:" + wall.text[slot]);
      WriteLine();
      continue;
    }
    FlashWrite(3, static_cast<uint8_t>(slot + 9), colour::kDarkGrey, colour::kWhite,
               static_cast<uint8_t>(wall.colour[slot] & 0xFF), 28, "`c:" + wall.text[slot], TextAuthor::kCaller);
  }
}

}  // namespace quelm
