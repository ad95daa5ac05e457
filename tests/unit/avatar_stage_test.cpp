// The AVATAR stage: sequences in written text are carried out on the local
// screen and sent to the caller, whatever the caller's terminal kind.
#include "door/terminal/avatar_stage.h"

#include <gtest/gtest.h>

#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "platform/local_screen.h"
#include "support/output_device_table.h"

namespace quelm {
namespace {

using test::Caller;
using test::PipelineCase;

// Values are taken as int because a braced list of char would refuse constants such as 0x9F where
// char is signed. Building the string byte by byte also keeps zeros, at which a plain C literal
// would end: Bytes({25, 'x', 0}) has three bytes.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Returns the move for a case to run before its text is written. The AVATAR command gives row
// before column; here the column comes first.
std::function<void()> CursorAt(int column, int row) {
  return [=] { platform::Screen().GoTo(column, row); };
}

// Rows 1 to 5 read "1" to "5", then the cursor is placed.
std::function<void()> FiveRowsThen(int column, int row) {
  return [=] {
    // Each row carries its own number, so a scroll shows where every row went: after moving rows 2
    // to 4 up by one, the screen reads 1, 3, 4, blank, 5.
    WriteLocal("1\r\n2\r\n3\r\n4\r\n5");
    platform::Screen().GoTo(column, row);
  };
}

// The screen full of dots, then the cursor is placed.
std::function<void()> DotsThen(int column, int row) {
  return [=] {
    // The cells are set directly and not written as text, so that filling the last one at column
    // 80 of row 25 cannot wrap or scroll the screen. It also fixes the colour at 0x07, which cases
    // use to recognise untouched cells.
    platform::LocalScreen& screen = platform::Screen();
    for (int r = 1; r <= platform::kScreenRows; ++r) {
      for (int c = 1; c <= platform::kScreenColumns; ++c) screen.At(c, r) = {'.', 0x07};
    }
    screen.GoTo(column, row);
  };
}

// Adds nothing to the shared pipeline fixture, whose CheckAll runs the tables below.
class AvatarStageTest : public test::PipelineTest {};

// Setting an attribute drops the blink bit 0x80, so 0x9F becomes 0x1F; command 2 then sets that
// bit alone, 0x07 becoming 0x87. A form feed is sent with a colour command for attribute 3 in
// front, so that the caller clears in the same colour as the local screen.
TEST_F(AvatarStageTest, ColourAndClearScreen) {
  // When the byte after ^V is no command, neither byte may be lost: both are drawn and sent. That
  // holds for a second ^V too, which does not begin a new command.
  CheckAll({
      {.name = "attribute with blink", .written = Bytes({22, 1, 0x9F}), .sent = Bytes({22, 1, 0x9F}),
       .attribute = 0x1F, .caller_attribute = 0x1F},
      {.name = "blink on", .written = Bytes({22, 2}), .sent = Bytes({22, 2}), .attribute = 0x87, .caller_attribute = 0x87},
      {.name = "form feed for a plain caller", .written = "ab\x0c", .sent = "ab" + Bytes({22, 1, 3, 12}),
       .rows = {{1, ""}}, .cursor = {{1, 1}}, .attribute = 3, .caller_attribute = 3,
       .cells = {{1, 1, ' ', 3}, {80, 25, ' ', 3}}, .caller = Caller::kPlain},
      {.name = "form feed for an ANSI caller", .written = "\x0c", .sent = Bytes({22, 1, 3, 12}), .attribute = 3,
       .caller = Caller::kAnsi},
      {.name = "AVATAR codes reach an ANSI caller unchanged", .written = Bytes({22, 1, 0x1F}),
       .sent = Bytes({22, 1, 0x1F}), .attribute = 0x1F, .caller = Caller::kAnsi},
      {.name = "no command: both bytes are text", .written = "\x16 x", .sent = "\x16 x", .rows = {{1, "\x16 x"}}},
      {.name = "^V ^V is no command", .written = "\x16\x16", .sent = "\x16\x16", .rows = {{1, "\x16\x16"}}},
  });
}

TEST_F(AvatarStageTest, CursorCommands) {
  // Command 8 takes row, then column: bytes 5 and 10 put the X after nine blanks on row 5. Moving
  // up from row 1 leaves the cursor where it is. Deleting pulls the rest of the row left, so a
  // blank has to come in at column 80.
  CheckAll({
      {.name = "up", .written = "\x16\x03", .sent = "\x16\x03", .cursor = {{10, 9}}, .prepare = CursorAt(10, 10)},
      {.name = "down", .written = "\x16\x04", .cursor = {{10, 11}}, .prepare = CursorAt(10, 10)},
      {.name = "left", .written = "\x16\x05", .cursor = {{9, 10}}, .prepare = CursorAt(10, 10)},
      {.name = "right", .written = "\x16\x06", .cursor = {{11, 10}}, .prepare = CursorAt(10, 10)},
      {.name = "up out of the window", .written = "\x16\x03", .cursor = {{10, 1}}, .prepare = CursorAt(10, 1)},
      {.name = "to row and column", .written = "\x16\x08\x05\x0aX", .sent = "\x16\x08\x05\x0aX",
       .rows = {{5, "         X"}}},
      {.name = "clear to end of line", .written = "\x16\x07", .rows = {{3, ".."}}, .prepare = DotsThen(3, 3)},
      {.name = "delete a character", .written = "\x16\x0e", .sent = "\x16\x0e", .rows = {{1, "acdef"}},
       .cursor = {{2, 1}}, .cells = {{80, 1, ' ', 0x07}}, .prepare = [] {
         WriteLocal("abcdef");
         platform::Screen().GoTo(2, 1);
       }},
  });
}

TEST_F(AvatarStageTest, InsertMode) {
  // Shared by both cases and leaves the cursor on the b. With insert mode on, X gives "aXbcdef".
  // If command 6 comes between, it moves to column 3 and ends the mode, so X replaces the c and
  // gives "abXdef".
  auto typed = [] {
    WriteLocal("abcdef");
    platform::Screen().GoTo(2, 1);
  };
  CheckAll({
      {.name = "on, then a character pushes", .written = "\x16\x09X", .sent = "\x16\x09X", .rows = {{1, "aXbcdef"}},
       .prepare = typed},
      {.name = "a command ends it", .written = "\x16\x09\x16\x06X", .rows = {{1, "abXdef"}}, .prepare = typed},
  });
  // Here the flag itself is read, over two writes: the mode has to outlast the write that set it,
  // and a colour command, which moves nothing, must end it as well.
  Write("\x16\x09");
  EXPECT_TRUE(Terminal().InsertMode);
  Write("\x16\x01\x07");
  EXPECT_FALSE(Terminal().InsertMode);
}

TEST_F(AvatarStageTest, Repeats) {
  // 255 is the longest pattern that the one length byte can state. Drawn once it fills three rows
  // of 80 and leaves 15 characters on row 4.
  const std::string long_pattern(255, 'p');
  // The pattern command is 22, 25, a length, the pattern and a count: "-=" ten times gives 20
  // characters. A pattern may hold another: the inner one turns x into "xx" and the outer repeats
  // that twice, giving "xxxx". One level deeper nothing is drawn or sent, but all its bytes are
  // still consumed, so the z comes out alone.
  CheckAll({
      {.name = "^Y draws locally and sends three bytes", .written = "\x19-\x28", .sent = "\x19-\x28",
       .rows = {{1, std::string(40, '-')}}},
      {.name = "^Y with count 0", .written = Bytes({25, 'x', 0}), .sent = Bytes({25, 'x', 0}), .rows = {{1, ""}}},
      {.name = "pattern goes to both screens, not the command", .written = "\x16\x19\x02-=\x0a",
       .sent = "-=-=-=-=-=-=-=-=-=-=",
       .rows = {{1, "-=-=-=-=-=-=-=-=-=-="}}},
      {.name = "pattern count 0", .written = Bytes({22, 25, 2, 'a', 'b', 0}), .sent = "", .rows = {{1, ""}}},
      {.name = "empty pattern", .written = Bytes({22, 25, 0, 5}) + "x", .sent = "x", .rows = {{1, "x"}}},
      {.name = "a pattern inside a pattern", .written = Bytes({22, 25, 5, 22, 25, 1, 'x', 2, 2}) + "z",
       .sent = "xxxxz", .rows = {{1, "xxxxz"}}},
      {.name = "a pattern two levels deep is dropped",
       .written = Bytes({22, 25, 9, 22, 25, 5, 22, 25, 1, 'x', 2, 2, 3}) + "z", .sent = "z", .rows = {{1, "z"}}},
      {.name = "a pattern of 255 characters", .written = Bytes({22, 25, 255}) + long_pattern + Bytes({1}),
       .sent = long_pattern, .rows = {{1, std::string(80, 'p')}, {4, std::string(15, 'p')}}},
  });
}

// The area starts at the cursor, which stays there, and is given as rows, then columns: 2 and 3
// from column 2 of row 2 cover columns 2 to 4 of rows 2 and 3. Command 12 fills with blanks and
// turns 0x9E into 0x1E; command 13 takes a character as well and keeps 0x9F whole.
TEST_F(AvatarStageTest, AreaFills) {
  // Too large an area is cut, not refused: ten columns from column 75 leave six stars and nothing
  // runs on to row 2. Five rows from row 22 end at row 23 when the status line is shown and at row
  // 25 when it is not.
  CheckAll({
      {.name = "clear area drops blink", .written = Bytes({22, 12, 0x9E, 2, 3}), .sent = Bytes({22, 12, 0x9E, 2, 3}),
       .rows = {{1, std::string(80, '.')}, {2, ".   " + std::string(76, '.')}, {3, ".   " + std::string(76, '.')},
                {4, std::string(80, '.')}},
       .cursor = {{2, 2}}, .attribute = 0x1E, .caller_attribute = 0x1E,
       .cells = {{2, 2, ' ', 0x1E}, {4, 3, ' ', 0x1E}, {5, 3, '.', 0x07}}, .prepare = DotsThen(2, 2)},
      {.name = "fill area keeps blink", .written = Bytes({22, 13, 0x9F, '*', 1, 2}), .attribute = 0x9F,
       .cells = {{1, 1, '*', 0x9F}, {2, 1, '*', 0x9F}, {3, 1, '.', 0x07}}, .prepare = DotsThen(1, 1)},
      {.name = "a wide area stops at column 80", .written = Bytes({22, 13, 0x1F, '*', 1, 10}),
       .rows = {{1, std::string(74, '.') + "******"}, {2, std::string(80, '.')}}, .prepare = DotsThen(75, 1)},
      {.name = "a tall area stops at row 23 under the status line", .written = Bytes({22, 13, 0x1F, '*', 5, 2}),
       .rows = {{21, std::string(80, '.')}, {22, "**" + std::string(78, '.')}, {23, "**" + std::string(78, '.')},
                {24, std::string(80, '.')}},
       .status_page = 1, .prepare = DotsThen(1, 22)},
      {.name = "without the status line at row 25", .written = Bytes({22, 13, 0x1F, '*', 5, 2}),
       .rows = {{25, "**" + std::string(78, '.')}}, .prepare = DotsThen(1, 22)},
      {.name = "no rows, nothing", .written = Bytes({22, 13, 0x1F, '*', 0, 5}), .rows = {{1, std::string(80, '.')}},
       .prepare = DotsThen(1, 1)},
  });
}

// After the command come the number of rows to scroll, then top, left, bottom and right: 1, 2, 1,
// 4, 80 moves rows 2 to 4 by one over the full width. The rows outside stay, and so does the
// cursor.
TEST_F(AvatarStageTest, AreaScrolls) {
  // A count of 0 blanks the area, as does one larger than its height. A top below the bottom, such
  // as 4 over 2, makes the whole command do nothing, whereas a bottom past the last usable row is
  // cut to it.
  CheckAll({
      {.name = "up by one", .written = Bytes({22, 10, 1, 2, 1, 4, 80}), .sent = Bytes({22, 10, 1, 2, 1, 4, 80}),
       .rows = {{1, "1"}, {2, "3"}, {3, "4"}, {4, ""}, {5, "5"}}, .cursor = {{3, 5}}, .prepare = FiveRowsThen(3, 5)},
      {.name = "down by one", .written = Bytes({22, 11, 1, 2, 1, 4, 80}),
       .rows = {{1, "1"}, {2, ""}, {3, "2"}, {4, "3"}, {5, "5"}}, .cursor = {{3, 5}}, .prepare = FiveRowsThen(3, 5)},
      {.name = "by 0 clears the area", .written = Bytes({22, 10, 0, 2, 1, 4, 80}),
       .rows = {{1, "1"}, {2, ""}, {3, ""}, {4, ""}, {5, "5"}}, .prepare = FiveRowsThen(1, 1)},
      {.name = "by more than the area", .written = Bytes({22, 11, 200, 2, 1, 3, 80}),
       .rows = {{1, "1"}, {2, ""}, {3, ""}, {4, "4"}}, .prepare = FiveRowsThen(1, 1)},
      {.name = "0 corners count as 1", .written = Bytes({22, 10, 1, 0, 0, 2, 80}),
       .rows = {{1, "2"}, {2, ""}, {3, "3"}}, .prepare = FiveRowsThen(1, 1)},
      {.name = "only the area's columns", .written = Bytes({22, 10, 1, 1, 3, 25, 80}),
       .rows = {{1, "....x" + std::string(75, '.')}, {2, std::string(80, '.')}, {25, ".."}}, .prepare = [] {
         // DotsThen returns a function, so the second pair of brackets runs it. The x must be set
         // afterwards or the dots would cover it. With columns 3 to 80 scrolled up, it moves from
         // row 2 to row 1, and the bottom row keeps just its first two dots.
         DotsThen(1, 1)();
         platform::Screen().At(5, 2) = {'x', 0x07};
       }},
      {.name = "a refused area scrolls nothing", .written = Bytes({22, 10, 1, 4, 1, 2, 80}),
       .rows = {{1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}}, .cursor = {{2, 2}}, .prepare = FiveRowsThen(2, 2)},
      {.name = "rows past the status line are not scrolled", .written = Bytes({22, 10, 1, 1, 1, 25, 80}),
       .rows = {{22, std::string(80, '.')}, {23, ""}}, .status_page = 1, .prepare = DotsThen(1, 1)},
  });
}

}  // namespace
}  // namespace quelm
