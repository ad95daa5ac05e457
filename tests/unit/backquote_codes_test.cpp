// The backquote codes: what each code sends to the caller and leaves on the
// local screen, and the text written when a code does not complete.
#include "door/terminal/backquote_codes.h"

#include <gtest/gtest.h>

#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "platform/local_screen.h"
#include "support/output_device_table.h"

namespace quelm {
namespace {

using test::Caller;
using test::PipelineCase;

// Returns the move as a function rather than making it, because the tables below are built before
// their cases run: a case hands it over as its prepare step, so the cursor is placed just for that
// case.
std::function<void()> CursorAt(int column, int row) {
  // Captured by value, since both parameters are gone by the time the move is made.
  return [=] { platform::Screen().GoTo(column, row); };
}

class BackquoteCodesTest : public test::PipelineTest {};

// An attribute holds the foreground in its low four bits, the background in the next three and
// blink in the top bit. F30 is 14 + 16, and the 16 becomes the blink bit: 0x0E + 0x80 = 0x8E. B1
// keeps foreground 7 and gives 0x17. Numbers are cut to a byte first: 286 is 0x11E, so it acts as
// 0x1E, or 30, and -1 ends as background 7.
TEST_F(BackquoteCodesTest, ColourCodes) {
  CheckAll({
      {.name = "F14 makes the text yellow", .written = "`F14:X", .sent = "\x1b[1;33mX", .attribute = 0x0E,
       .caller_attribute = 0x0E, .cells = {{1, 1, 'X', 0x0E}}},
      {.name = "lower case letter", .written = "`f14:", .sent = "\x1b[1;33m", .attribute = 0x0E},
      {.name = "F30 blinks", .written = "`F30:", .attribute = 0x8E},
      {.name = "B1 gives a blue background", .written = "`B1:", .sent = "\x1b[44m", .attribute = 0x17},
      {.name = "A31 for ANSI", .written = "`A31:", .sent = "\x1b[1;44m", .attribute = 0x1F, .caller_attribute = 0x1F},
      {.name = "A31 for AVATAR", .written = "`A31:", .sent = "\x16\x01\x1f", .attribute = 0x1F, .caller = Caller::kAvatar},
      {.name = "A without a number is 0", .written = "`A:", .sent = "\x1b[30m", .attribute = 0x00},
      {.name = "A7 for a plain caller changes nothing", .written = "`A7:", .sent = "", .attribute = 0x0E,
       .caller_attribute = 0x07, .caller = Caller::kPlain, .prepare = [] { SetCurrentAttribute(0x0E); }},
      {.name = "F14 for a plain caller is local only", .written = "`F14:", .sent = "", .attribute = 0x0E,
       .caller_attribute = 0x07, .caller = Caller::kPlain},
      {.name = "H and L", .written = "`H:`L:", .sent = "\x1b[1m\x1b[0m", .attribute = 0x07},
      {.name = "the low byte of a large number", .written = "`F286:", .attribute = 0x8E},
      {.name = "a negative number", .written = "`B-1:", .attribute = 0x77},
  });
}

// Signed numbers count from the cursor, unsigned ones are positions, and G decides this for each
// of its two numbers: from row 10, G40,-2 goes to column 40, row 8. The caller is sent the
// distance left after the limit is applied, so Y-3 from row 2 sends a move of 1, not 3. G takes
// the column first, while the AVATAR move sends the row first: 0x0C is 12, 0x28 is 40.
TEST_F(BackquoteCodesTest, CursorCodes) {
  CheckAll({
      {.name = "X+5 moves right", .written = "`X+5:", .sent = "\x1b[5C", .cursor = {{15, 3}}, .prepare = CursorAt(10, 3)},
      {.name = "X absolute", .written = "`X20:", .cursor = {{20, 3}}, .prepare = CursorAt(10, 3)},
      {.name = "X-99 stops at column 1", .written = "`X-99:", .sent = "\x1b[3H", .cursor = {{1, 3}},
       .prepare = CursorAt(10, 3)},
      {.name = "X0 leaves the local cursor", .written = "`X0:", .cursor = {{10, 3}}, .prepare = CursorAt(10, 3)},
      {.name = "Y-3 stops at row 1", .written = "`Y-3:", .sent = "\x1b[1A", .cursor = {{10, 1}},
       .prepare = CursorAt(10, 2)},
      {.name = "Y absolute", .written = "`Y12:", .cursor = {{10, 12}}, .prepare = CursorAt(10, 2)},
      {.name = "G1,1 goes home", .written = "`G1,1:", .sent = "\x1b[H", .cursor = {{1, 1}}, .prepare = CursorAt(30, 7)},
      {.name = "G+0,+1 goes one row down", .written = "`G+0,+1:", .sent = "\x1b[1B", .cursor = {{5, 11}},
       .prepare = CursorAt(5, 10)},
      {.name = "G mixes absolute and relative", .written = "`G40,-2:", .cursor = {{40, 8}}, .prepare = CursorAt(5, 10)},
      {.name = "G raises 0 to 1", .written = "`G0,-20:", .cursor = {{1, 1}}, .prepare = CursorAt(5, 10)},
      {.name = "G without a comma is ignored", .written = "`G5:", .sent = "", .cursor = {{5, 10}},
       .prepare = CursorAt(5, 10)},
      {.name = "AVATAR move", .written = "`G40,12:", .sent = "\x16\x08\x0c\x28", .caller = Caller::kAvatar},
  });
}

// The local row is the same whether a repeat sequence or the characters themselves go to the
// caller. C is kept in one write because a split could put it at the start of a write, where it
// acts.
TEST_F(BackquoteCodesTest, ScreenCodes) {
  CheckAll({
      {.name = "E clears to the end of the line", .written = "`E:", .sent = "\x1b[K", .rows = {{1, "ab"}},
       .prepare = [] {
         // The cursor then goes back to column 3, so the clear must leave columns 1 and 2 alone.
         WriteLocal("abcdef");
         platform::Screen().GoTo(3, 1);
       }},
      // The clear writes through the device while the code is carried out.
      {.name = "S clears the screen", .written = "x`S:y", .sent = "x:\b \b\x1b[0;36m\x1b[2J\x1b[Hy", .rows = {{1, "y"}},
       .attribute = 3},
      {.name = "D draws a line for AVATAR", .written = "`D196,40:", .sent = "\x19\xc4\x28",
       .rows = {{1, std::string(40, '\xc4')}}, .caller = Caller::kAvatar},
      {.name = "D draws a line for ANSI", .written = "`D196,4:", .sent = "\xc4\xc4\xc4\xc4",
       .rows = {{1, "\xc4\xc4\xc4\xc4"}}},
      {.name = "D without a comma is ignored", .written = "`D196:", .sent = "", .rows = {{1, ""}}},
      // At the start of a write it centres; anywhere else it does nothing.
      {.name = "C does nothing", .written = "x`c:", .sent = "x", .cursor = {{2, 1}}, .split = false},
  });
}

// Characters held back as a possible code must come out unchanged and in order once the code
// proves false. A lone backquote at the end stays held, as the next write may complete it.
TEST_F(BackquoteCodesTest, TextThatIsNoCode) {
  CheckAll({
      {.name = "two backquotes write one", .written = "a``b", .sent = "a`b", .rows = {{1, "a`b"}}},
      {.name = "a backquote before a digit", .written = "`5", .sent = "`5", .rows = {{1, "`5"}}},
      {.name = "X is no argument character", .written = "`A12X", .sent = "`A12X", .rows = {{1, "`A12X"}}},
      {.name = "a character outside the set ends the code", .written = "`F1x", .sent = "`F1x"},
      {.name = "a colon as the letter", .written = "`:", .sent = "`:"},
      {.name = "a control character after the backquote", .written = "`\x06", .sent = "`\x06"},
      {.name = "the third of three backquotes waits", .written = "```", .sent = "`"},
  });
}

// The ten include the backquote. In the first case 4 is the tenth and is dropped, leaving 0000001,
// colour 1. One more zero makes the 1 the tenth, so only zeros are left and the colour is 0.
TEST_F(BackquoteCodesTest, OverlongCodesLoseTheirTail) {
  CheckAll({
      // Ten characters are kept: the tenth, 4, goes with the lost colon.
      {.name = "ten characters", .written = "`F00000014:", .sent = "\x1b[34m", .attribute = 0x01},
      {.name = "eleven characters", .written = "`F000000014:X", .sent = "\x1b[30mX", .attribute = 0x00},
  });
}

TEST_F(BackquoteCodesTest, ACodeSplitOverWritesIsCarriedOutAtTheColon) {
  test::ActivateDoor(Caller::kAnsi);
  // Discards what activation sent, so the next check sees only the output of the half code.
  fakes.line.TakeSent();
  Write("`F1");
  EXPECT_EQ(fakes.line.TakeSent(), "");
  // The 1 from the first write must still be held: 14 gives 0x0E, while 4 alone would give 0x04.
  Write("4:");
  EXPECT_EQ(fakes.line.TakeSent(), "\x1b[1;33m");
  EXPECT_EQ(CurrentAttribute(), 0x0E);
}

}  // namespace
}  // namespace quelm
