/*
 * Draws a two-button menu bar and, for a new wall line, a form that asks for the text and then its
 * colour. The menu loop only reports which button was lit when Enter came; the form hands back
 * text and colour, or nothing when the text is empty, and saves neither itself. Everything is
 * drawn through the door's one cursor and current colour, so each step depends on where the step
 * before it left them.
 */
#include "app/menu.h"

#include "quelm/door.h"

namespace quelm {

using namespace door;

namespace {

constexpr std::string_view kNewLineButton = "       NEW LINE       ";
constexpr std::string_view kExitButton = "         EXIT         ";
constexpr uint8_t kMenuRow = 22;
// Both labels are 22 characters wide, so the buttons fill columns 17 to 38 and 43 to 64, with 16
// columns free on either side of an 80-column row.
constexpr uint8_t kNewLineColumn = 17;
constexpr uint8_t kExitColumn = 43;
// The scan codes of the cursor keys; a capital K or M moves the selection too,
// since the key input hands the scan code on as a character.
constexpr uint8_t kLeftKey = scan_code::kLeft, kRightKey = scan_code::kRight, kEnterKey = key::kEnter;

// With the longest colour prefix, as in "14:", a full line takes 75 characters in the wall file,
// within the 78 that are kept when it is read back.
constexpr size_t kMaxLineLength = 72;
constexpr size_t kTitleLength = 14;

constexpr int kBannerRows = 6;
const char* const kBanner[kBannerRows] = {
    "   ,sP@@@@Pys,   ,sP@$$$$@Pys,  ,s@@@Ps,  ,sP@@$$@@Ps, ,sP@@@Pys,       ",
    "  $$*'    '*$$ $$*'      '*$$ $$'   '$$ $$'      '$$ $$*'   '*$$        ",
    "  $$  \xFC  \xFC  $$ $$   m  y  g  $$ $$  @  $$ $$  ,sPy,  $$ $$  \xFC \xFC  $$     ",
    "  $$,      ,$$ $$,        ,$$ $$,   ,$$ $$, '*@@*' ,$$ $$,     ,$$      ",
    "   '*$@@@@$*'   '*$@@@@@@$*'   '*@@@*'   '*$@@@@$*'   '*$@@@$*'         ",
    "      '  '          '  '         '  '        '  '         '  '          ",
};

void DrawButton(uint8_t column, std::string_view label, bool highlighted) {
  MoveCursor(column, kMenuRow);
  if (highlighted) {
    SetTextColour(colour::kWhite);
    SetTextBackground(colour::kRed);
  } else {
    SetTextBackground(colour::kBlack);
    SetTextColour(colour::kDarkGrey);
  }
  Write(label);
}

// Seven swatches of four full blocks, each written in the colour it shows.
void WriteSwatchRow(uint8_t first_colour) {
  for (uint8_t colour_number = first_colour; colour_number < first_colour + 7; ++colour_number) {
    const std::string digits = std::to_string(colour_number);
    std::string lead;
    // The leads keep the two rows aligned: "  3" and " 10" both take three characters, so each
    // swatch of 8 to 14 stands under its partner of 1 to 7.
    if (colour_number == first_colour) {
      lead = std::string(8, ' ');
    } else if (colour_number == first_colour + 1 || colour_number >= 10) {
      lead = " ";
    } else {
      lead = "  ";
    }
    SetTextColour(colour_number);
    Write(lead + digits + " \xDB\xDB\xDB\xDB ");
  }
}

}  // namespace

MenuChoice RunMenuBar() {
  MoveCursor(kNewLineColumn, kMenuRow);
  SetTextColour(colour::kDarkGrey);
  Write(kNewLineButton);
  MoveCursor(kExitColumn, kMenuRow);
  SetTextColour(colour::kWhite);
  SetTextBackground(colour::kRed);
  Write(kExitButton);
  // Must match the button drawn highlighted above, since Enter may be the first key pressed.
  MenuChoice choice = MenuChoice::kExit;
  for (;;) {
    switch (GetKey()) {
      case kLeftKey:
        DrawButton(kNewLineColumn, kNewLineButton, true);
        DrawButton(kExitColumn, kExitButton, false);
        choice = MenuChoice::kNewLine;
        break;
      case kRightKey:
        DrawButton(kNewLineColumn, kNewLineButton, false);
        DrawButton(kExitColumn, kExitButton, true);
        choice = MenuChoice::kExit;
        break;
      case kEnterKey:
        return choice;
      default:
        break;
    }
  }
}

std::optional<NewWallLine> EnterNewLine() {
  ClearScreen();
  SetTextColour(colour::kDarkGrey);
  SetTextBackground(colour::kBlack);
  WriteLine();
  for (const char* row : kBanner) WriteLine(std::string("`c:") + row);
  PromptBox("  Enter Line ", 11);
  std::string text = ReadLine(kMaxLineLength);
  if (text.empty()) {
    PromptBox("  Abort   ", 19);
    MoveCursor(1, 20);
    SetTextColour(colour::kLightRed);
    Write("`c:                              No Line Entered                               ");
    DoorDelay(1500);
    return std::nullopt;
  }
  // The palette is written from wherever the cursor stands, so it has to come before the box,
  // which leaves the cursor in its input field.
  ColourPalette();
  PromptBox(" Choose Color", 19);
  std::string answer;
  // The field is where PromptBox left the cursor: column 2, row 20 for a box at row 19.
  ReadNumber(answer, 1, 14, CursorColumn(), CursorRow());
  return NewWallLine{std::move(text), IntegerValue(answer)};
}

void PromptBox(std::string_view title, uint8_t row) {
  MoveCursor(1, row);
  SetTextColour(colour::kRed);
  WriteLine(std::string("\xC9\xC4\xC4\xB4") + std::string(14, ' ') + "\xC3" + std::string(53, '\xC4') + "\xBB");
  WriteLine("\xB3" + std::string(71, ' ') + "\xB3");
  WriteLine("\xC8" + std::string(71, '\xC4') + "\xBC");
  MoveCursor(2, static_cast<uint8_t>(row + 1));
  SetTextColour(colour::kDarkGrey);
  Write(std::string(71, '.'));
  MoveCursor(6, row);
  SetTextColour(colour::kLightGreen);
  Write(title.substr(0, kTitleLength));
  MoveCursor(2, static_cast<uint8_t>(row + 1));
}

void ColourPalette() {
  WriteLine();
  WriteLine();
  WriteSwatchRow(1);
  WriteLine();
  WriteLine();
  WriteSwatchRow(8);
}

void ReadNumber(std::string& buffer, int16_t low, int16_t high, uint8_t column, uint8_t row) {
  for (;;) {
    MoveCursor(column, row);
    buffer = ReadLine(255);
    const int16_t value = IntegerValue(buffer);
    if (value >= low && value <= high) return;
    MoveCursor(column, row);
    SetTextColour(colour::kDarkGrey);
    // Covers just the rejected characters with the field's dots again, so a shorter second answer
    // does not leave old digits behind it.
    Write(std::string(buffer.size(), '.'));
    MoveCursor(column, row);
  }
}

}  // namespace quelm
