// Drawing with the door's own output where no caller is: text goes through
// the same stages as on the caller's screen (centring, colour and
// backquote codes, ANSI) onto a screen of 80 x 25 cells, which is read
// back, so a page made of it (a web page of a wall) can never show what a
// caller would not. Needs C++20.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quelm::door {

// One row of the screen: its characters (code page 437) and their
// attributes (the PC's: foreground in bits 0-3, background in bits 4-6,
// blink in bit 7), one byte for each of the 80 columns.
struct ScreenRow {
  std::string characters;
  std::string attributes;
};

// Runs draw in a session with nobody on it (an ANSI session, no line, no
// session clock, no sysop's keys), from a clear screen. The door's own
// screen and session are put back to their start after it, so this is for
// a program or process that draws nothing else (a tool, a child process).
void DrawOffScreen(const std::function<void()>& draw);
// A row (1 to 25) of the screen as it is now; inside DrawOffScreen, of the
// screen drawn there.
ScreenRow ReadScreenRow(int row);
// A code page 437 character's glyph as UTF-8: the PC's glyph for every
// byte, control bytes included, so no control character comes out.
std::string_view Cp437Glyph(uint8_t character);

}  // namespace quelm::door
