// Writing to the caller: text with its colour and control codes, the
// caller-text path for what other callers wrote, the cursor and the colours.
// Every write goes to the caller's line and to the sysop's screen alike, in
// the caller's terminal language (plain, ANSI, AVATAR). Needs C++20.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quelm::door {

// The PC's sixteen text colours, as SetTextColour takes them (0 to 7 also
// as a background). A colour past 15 is its low four bits blinking.
namespace colour {
enum Colour : uint8_t {
  kBlack,
  kBlue,
  kGreen,
  kCyan,
  kRed,
  kMagenta,
  kBrown,
  kLightGrey,
  kDarkGrey,
  kLightBlue,
  kLightGreen,
  kLightCyan,
  kLightRed,
  kLightMagenta,
  kYellow,
  kWhite,
};
}  // namespace colour

// The screen the door draws on: 80 columns of 25 rows, numbered from 1.
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// Writes the door's own text: every code in it takes effect (the backquote
// codes such as `c: for a centred line, the ^K and ^F information codes,
// AVATAR and ANSI sequences, the control codes). One call is one write:
// the text goes out whole, with the session kept going (keys polled, the
// clock turned) as it does. Never give it text a caller wrote: that is
// WriteCallerText's.
void Write(std::string_view text);
// Write, then a line end (CR LF).
void WriteLine(std::string_view text = {});

// Writes text that a caller wrote (a wall line, a one-liner, a high-score
// name): it may colour and move, never act. The backquote codes (but
// clearing the screen), whole ANSI colour and cursor sequences, CR, LF and
// BS keep working; every other control character, AVATAR command, and code
// that runs a command, shows a file, hangs up, pauses or waits does
// nothing. Use it for every text the door did not write itself.
void WriteCallerText(std::string_view text);

void SetTextColour(uint8_t colour);
void SetTextBackground(uint8_t colour);

// Moves the cursor to column 1..80, row 1..25 (the rows the status line
// does not take: see LastUsableRow).
void MoveCursor(int column, int row);
uint8_t CursorColumn();
uint8_t CursorRow();
// Clears the screen in the current background and puts the cursor home.
void ClearScreen();
// Clears from the cursor to the end of its row.
void ClearToEndOfLine();
// The last row the caller's screen uses: 23 while the sysop's status line
// takes rows 24 and 25, else 25.
int LastUsableRow();

// Hides or shows the cursor on the sysop's screen. Nothing is sent to the
// caller, whose terminal keeps its own cursor.
void HideCursor();
void ShowCursor();

}  // namespace quelm::door
