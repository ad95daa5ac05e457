// The screen primitives: the bytes each terminal kind receives, and the
// local screen they leave behind.
#include "door/terminal/screen.h"

#include <gtest/gtest.h>

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/terminal/fossil.h"
#include "door/terminal/output_device.h"
#include "platform/local_screen.h"
#include "support/door_fixture.h"

namespace quelm {
namespace {

using test::Caller;

class ScreenTest : public test::DoorTest {
 protected:
  // Takes what was sent since the last call, so a bare Sent() drops the output of a test's
  // preparation.
  std::string Sent() { return fakes.line.TakeSent(); }
};

// Attributes are PC text attributes: the low four bits are the text colour with its bright bit,
// the next three the background, the top bit blink.
struct ColourCase {
  Caller caller;
  uint8_t from;
  uint8_t to;
  std::string bytes;
};

TEST_F(ScreenTest, SyncColourSendsOnlyWhatChanged) {
  // ANSI has to reset before it can drop brightness, so 0x0F to 0x03 sends 0 and then 36, while
  // 0x0E to 0x07 needs the reset alone. AVATAR sends the attribute without its top bit and blink
  // as a code of its own: 0x8E goes out as 0x0E, then 16 02.
  const ColourCase cases[] = {
      {Caller::kAnsi, 0x07, 0x0E, "\x1b[1;33m"},
      {Caller::kAnsi, 0x0E, 0x07, "\x1b[0m"},
      {Caller::kAnsi, 0x07, 0x1F, "\x1b[1;44m"},
      {Caller::kAnsi, 0x0F, 0x1E, "\x1b[33;44m"},
      {Caller::kAnsi, 0x0F, 0x03, "\x1b[0;36m"},
      {Caller::kAnsi, 0x07, 0x87, "\x1b[5m"},
      {Caller::kAnsi, 0x4F, 0x0F, "\x1b[40m"},
      {Caller::kAnsi, 0x07, 0x07, ""},
      {Caller::kAvatar, 0x07, 0x8E, "\x16\x01\x0e\x16\x02"},
      {Caller::kAvatar, 0x0E, 0x8E, "\x16\x02"},
      {Caller::kAvatar, 0x07, 0x1F, std::string("\x16\x01\x1f", 3)},
      {Caller::kPlain, 0x07, 0x0E, ""},
  };
  for (const ColourCase& c : cases) {
    test::ResetDoorUnits();
    test::ActivateDoor(c.caller);
    // Sets the caller's colour apart from the wanted one; SyncColour has to send the difference.
    Terminal().CallerAttribute = c.from;
    SetCurrentAttribute(c.to);
    SyncColour();
    EXPECT_EQ(Sent(), c.bytes) << int(c.from) << " -> " << int(c.to);
    // A plain caller is sent no colour, so the record of what it shows must not move either.
    const uint8_t expected_caller = c.caller == Caller::kPlain ? c.from : c.to;
    EXPECT_EQ(Terminal().CallerAttribute, expected_caller);
  }
}

TEST_F(ScreenTest, ColourSettersKeepTheOtherBits) {
  test::ActivateDoor(Caller::kAnsi);
  SetCurrentAttribute(0x17);
  // 30 is 14 plus 16, and the 16 asks for blink: 0x17 becomes 0x9E. Plain 14 then takes the blink
  // off again.
  SetTextColour(30);
  EXPECT_EQ(CurrentAttribute(), 0x9E);  // yellow with blink, background kept
  SetTextColour(14);
  EXPECT_EQ(CurrentAttribute(), 0x1E);
  // Just the low three bits of a background count: 12 gives 4, and its fourth bit must not spill
  // into blink.
  SetTextBackground(12);
  EXPECT_EQ(CurrentAttribute(), 0x4E);
  SetLowIntensity();
  EXPECT_EQ(CurrentAttribute(), 0x46);
  SetHighIntensity();
  EXPECT_EQ(CurrentAttribute(), 0x4E);
  // Once the door is active the setters bring the caller's colour along without a separate
  // SyncColour.
  EXPECT_EQ(Terminal().CallerAttribute, 0x4E);
}

TEST_F(ScreenTest, ColourSettersSendNothingBeforeTheDoorStarts) {
  // Graphics are on, so it is the missing door start alone that keeps the line silent.
  Terminal().Graphics.Ansi = true;
  SetTextColour(14);
  EXPECT_EQ(CurrentAttribute() & 0x0F, 14);
  EXPECT_EQ(Sent(), "");
}

struct MoveCase {
  Caller caller;
  int from_column, from_row, to_column, to_row;
  std::string bytes;
};

TEST_F(ScreenTest, MoveCursorSendsTheShortestCode) {
  // ANSI parameters equal to 1 are left out, as in "[3H" for column 1 and "[;40H" for row 1. Moves
  // within a row send the distance: 79 to 13 is 66 to the left. AVATAR's long move carries row and
  // column as raw bytes, 0c 28 for row 12, column 40.
  const MoveCase cases[] = {
      {Caller::kAnsi, 5, 10, 5, 11, "\x1b[1B"},
      {Caller::kAnsi, 5, 11, 5, 10, "\x1b[1A"},
      {Caller::kAnsi, 30, 7, 1, 1, "\x1b[H"},
      {Caller::kAnsi, 7, 3, 1, 3, "\x1b[3H"},
      {Caller::kAnsi, 1, 1, 40, 12, "\x1b[12;40H"},
      {Caller::kAnsi, 10, 5, 40, 1, "\x1b[;40H"},
      {Caller::kAnsi, 10, 5, 15, 5, "\x1b[5C"},
      {Caller::kAnsi, 79, 23, 13, 23, "\x1b[66D"},
      {Caller::kAnsi, 4, 4, 4, 4, ""},
      {Caller::kAvatar, 5, 10, 5, 11, "\x16\x04"},
      {Caller::kAvatar, 5, 10, 5, 9, "\x16\x03"},
      {Caller::kAvatar, 5, 10, 6, 10, "\x16\x06"},
      {Caller::kAvatar, 5, 10, 4, 10, "\x16\x05"},
      {Caller::kAvatar, 1, 1, 40, 12, "\x16\x08\x0c\x28"},
  };
  for (const MoveCase& c : cases) {
    test::ResetDoorUnits();
    test::ActivateDoor(c.caller);
    // Places the cursor on the local screen alone, so the start position adds nothing to the bytes
    // compared below.
    platform::Screen().GoTo(c.from_column, c.from_row);
    MoveCursor(c.to_column, c.to_row);
    EXPECT_EQ(Sent(), c.bytes) << c.from_column << "," << c.from_row << " -> " << c.to_column << "," << c.to_row;
    EXPECT_EQ(CursorColumn(), c.to_column);
    EXPECT_EQ(CursorRow(), c.to_row);
  }
}

TEST_F(ScreenTest, MoveCursorClampsToTheCallersScreen) {
  test::ActivateDoor(Caller::kAnsi);
  MoveCursor(81, 30);
  EXPECT_EQ(Sent(), "\x1b[25;80H");
  test::ResetDoorUnits();
  // With a status page shown the caller's screen ends at row 23, and the same move stops two rows
  // higher.
  test::ActivateDoor(Caller::kAnsi, 1);
  MoveCursor(81, 30);
  EXPECT_EQ(Sent(), "\x1b[23;80H");
  EXPECT_EQ(CursorRow(), 23);
}

TEST_F(ScreenTest, PlainTextMovesWithLineEndsSpacesAndBackspaces) {
  test::ActivateDoor(Caller::kPlain);
  platform::Screen().GoTo(1, 5);
  Write("abcdef");
  Sent();
  // The text left the cursor in column 7, so column 3 is four backspaces away.
  MoveCursor(3, 2);  // a row above: only the column changes
  EXPECT_EQ(Sent(), "\b\b\b\b");
  EXPECT_EQ(CursorRow(), 5);
  EXPECT_EQ(CursorColumn(), 3);
  // A lower row is reached by a line end, which returns to column 1, and four spaces then lead to
  // column 5. Row 5 keeps its text, since backspaces only move.
  MoveCursor(5, 6);
  EXPECT_EQ(Sent(), "\r\n    ");
  EXPECT_EQ(test::ScreenRow(5).substr(0, 6), "abcdef");
}

TEST_F(ScreenTest, ClearScreenSendsTheKindsClearCode) {
  // The colour goes out ahead of the clear code, and the blank cells carry attribute 3 on the
  // local screen as well.
  const std::pair<Caller, std::string> cases[] = {
      {Caller::kAnsi, ":\b \b\x1b[0;36m\x1b[2J\x1b[H"},
      {Caller::kAvatar, ":\b \b\x16\x01\x03\x0c"},
      {Caller::kPlain, ":\b \b\x16\x01\x03\x0c"},
  };
  for (const auto& [caller, bytes] : cases) {
    test::ResetDoorUnits();
    test::ActivateDoor(caller);
    Write("xyz");
    Sent();
    ClearScreen();
    EXPECT_EQ(Sent(), bytes);
    EXPECT_EQ(CurrentAttribute(), 3);
    EXPECT_EQ(Terminal().CallerAttribute, 3);
    EXPECT_EQ(test::ScreenRow(1), std::string(80, ' '));
    EXPECT_EQ(test::AttributeAt(1, 1), 3);
  }
}

TEST_F(ScreenTest, ClearToEndOfLine) {
  test::ActivateDoor(Caller::kAvatar);
  ClearToEndOfLine();
  EXPECT_EQ(Sent(), "\x16\x07");
  test::ResetDoorUnits();
  test::ActivateDoor(Caller::kAnsi);
  ClearToEndOfLine();
  EXPECT_EQ(Sent(), "\x1b[K");
  test::ResetDoorUnits();
  test::ActivateDoor(Caller::kPlain);
  // Without a clear code spaces do the work, but only up to column 79: from 77 that is three, and
  // the cursor rests in column 80. A second call there finds nothing to send.
  platform::Screen().GoTo(77, 1);
  ClearToEndOfLine();
  EXPECT_EQ(Sent(), "   ");
  EXPECT_EQ(CursorColumn(), 80);
  ClearToEndOfLine();
  EXPECT_EQ(Sent(), "");
}

TEST_F(ScreenTest, RepeatChar) {
  test::ActivateDoor(Caller::kAvatar);
  RepeatChar('-', 0);
  EXPECT_EQ(Sent(), "");
  // AVATAR's run code takes three bytes, so two characters go out as they are, while 40 become the
  // code, the character and the count 0x28. The local screen shows the run written out in both
  // cases.
  RepeatChar('-', 2);
  EXPECT_EQ(Sent(), "--");
  RepeatChar('=', 40);
  EXPECT_EQ(Sent(), "\x19=\x28");
  EXPECT_EQ(test::ScreenRow(1).substr(0, 42), "--" + std::string(40, '='));
  test::ResetDoorUnits();
  test::ActivateDoor(Caller::kAnsi);
  RepeatChar('*', 3);
  EXPECT_EQ(Sent(), "***");
}

TEST_F(ScreenTest, RestoreScreenAreaPutsCellsCursorAndColourBack) {
  test::ActivateDoor(Caller::kAnsi);
  Write("hello");
  // Only the caller's colour is changed before the save, yet the restore must bring back both it
  // and the current attribute as 0x1E.
  Terminal().CallerAttribute = 0x1E;
  ScreenArea area = SaveScreenArea(1, 1, 10, 2);
  MoveCursor(20, 10);
  Write("other");
  ClearScreen();
  Sent();
  // The area is handed over for good. Restoring touches the local screen and the door's own state
  // and sends the caller nothing; the cursor returns to column 6, just after "hello".
  RestoreScreenArea(std::move(area));
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(test::ScreenRow(1).substr(0, 10), "hello     ");
  EXPECT_EQ(CursorColumn(), 6);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(CurrentAttribute(), 0x1E);
  EXPECT_EQ(Terminal().CallerAttribute, 0x1E);
}

// Graphics and a port are both set here, yet with no door started each primitive must stay off the
// line and still work on the local screen.
TEST_F(ScreenTest, BeforeTheDoorStartsPrimitivesActLocally) {
  Terminal().Graphics.Ansi = true;
  SetFossilPort(0);
  Write("abc");
  MoveCursor(10, 10);
  ClearToEndOfLine();
  ClearScreen();
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(test::ScreenRow(1), std::string(80, ' '));
}

}  // namespace
}  // namespace quelm
