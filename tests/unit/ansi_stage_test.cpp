// The ANSI stage: escape sequences in written text reach the caller as they
// are and are carried out on the local screen.
#include "door/terminal/ansi_stage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "door/terminal/control_codes.h"
#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "platform/local_screen.h"
#include "support/caller.h"
#include "support/output_device_table.h"
#include "support/program_run.h"
#include "support/terminal_screen.h"

namespace quelm {
namespace {

using test::Caller;
using test::PipelineCase;

// ANSI codes are the caller's own language: every byte reaches the caller.
std::vector<PipelineCase> SentUnchanged(std::vector<PipelineCase> cases) {
  for (PipelineCase& c : cases) {
    // A case that names its own expected bytes keeps them. The test is for a missing value, not an
    // empty one, so an expectation of "" would also count as given.
    if (!c.sent) c.sent = c.written;
  }
  return cases;
}

// The move is made later: the closure holds its own copies of column and row, because the whole
// table of cases is built before the first case runs. The order is column, row, the reverse of the
// H sequence, so the place that "5;10H" names is CursorAt(10, 5).
std::function<void()> CursorAt(int column, int row) {
  return [=] { platform::Screen().GoTo(column, row); };
}

// Local text on rows 1 to 3, the cursor then placed.
std::function<void()> ThreeRowsThen(int column, int row) {
  return [=] {
    // The text goes in with WriteLocal because SentUnchanged expects the caller to have received
    // just the bytes of the case. Anything prepared here that also went to the caller would break
    // that comparison.
    WriteLocal("abcdef\r\nrow 2\r\nrow 3");
    platform::Screen().GoTo(column, row);
  };
}

// The two colours are set apart since one sequence mixes them: code 25 with a current 0x4F and a
// caller's 0x1A must give 0x4A. The other cases that use this pass the same value twice, so a
// mix-up between the two would not show there.
std::function<void()> Attributes(uint8_t current, uint8_t caller) {
  return [=] {
    SetCurrentAttribute(current);
    Terminal().CallerAttribute = caller;
  };
}

// CheckAll and Run come from the shared pipeline fixture; the class adds nothing and gives the
// suite its name.
class AnsiStageTest : public test::PipelineTest {};

// Counts below 128 are made in full or not at all: from row 10, up 10 would end on row 0 and down
// 20 on row 30, so the cursor stays. Counts from 128 run to the edge instead: down 200 ends on row
// 25, left 255 on column 1. A zero also has two meanings: in H it counts as 1, but "0A" moves by
// nothing, while A without a number moves by 1.
TEST_F(AnsiStageTest, CursorSequences) {
  // In the save and restore case the X shows where the cursor came back to: saved at column 4 of
  // row 3, it draws there after the Y on row 10 and leaves the cursor at column 5. Cases with no
  // drawn character rely on the cursor value alone.
  CheckAll(SentUnchanged({
      {.name = "H with row and column", .written = "\x1b[5;10HX", .rows = {{5, "         X"}}, .cursor = {{11, 5}}},
      {.name = "H alone goes home", .written = "\x1b[5;10H\x1b[HX", .rows = {{1, "X"}, {5, ""}}},
      {.name = "f is H", .written = "\x1b[2;3fX", .rows = {{2, "  X"}}},
      {.name = "0 counts as 1", .written = "\x1b[0;0HX", .rows = {{1, "X"}}},
      {.name = "row only", .written = "\x1b[;4HX", .rows = {{1, "   X"}}},
      {.name = "up", .written = "\x1b[3A", .cursor = {{10, 7}}, .prepare = CursorAt(10, 10)},
      {.name = "up by default 1", .written = "\x1b[A", .cursor = {{10, 9}}, .prepare = CursorAt(10, 10)},
      {.name = "up to row 0 refused", .written = "\x1b[10A", .cursor = {{10, 10}}, .prepare = CursorAt(10, 10)},
      {.name = "up by 0 given", .written = "\x1b[0A", .cursor = {{10, 10}}, .prepare = CursorAt(10, 10)},
      {.name = "down", .written = "\x1b[B", .cursor = {{10, 11}}, .prepare = CursorAt(10, 10)},
      {.name = "down off the window", .written = "\x1b[20B", .cursor = {{10, 10}}, .prepare = CursorAt(10, 10)},
      {.name = "down by 128 or more stops at the edge", .written = "\x1b[200B", .cursor = {{10, 25}},
       .prepare = CursorAt(10, 10)},
      {.name = "up by 128 or more stops at the edge", .written = "\x1b[128A", .cursor = {{10, 1}},
       .prepare = CursorAt(10, 10)},
      {.name = "right by 128 or more stops at the edge", .written = "\x1b[255C", .cursor = {{80, 10}},
       .prepare = CursorAt(10, 10)},
      {.name = "left by 128 or more: back to the start of the line", .written = "\x1b[255D", .cursor = {{1, 10}},
       .prepare = CursorAt(10, 10)},
      {.name = "right", .written = "\x1b[5C", .cursor = {{15, 10}}, .prepare = CursorAt(10, 10)},
      {.name = "left", .written = "\x1b[D", .cursor = {{9, 10}}, .prepare = CursorAt(10, 10)},
      {.name = "left to column 0 refused", .written = "\x1b[10D", .cursor = {{10, 10}}, .prepare = CursorAt(10, 10)},
      {.name = "save and restore",
       .written = "\x1b[3;4H\x1b[s\x1b[10;20HY\x1b[uX",
       .rows = {{3, "   X"}, {10, "                   Y"}},
       .cursor = {{5, 3}}},
      {.name = "restore before any save stays", .written = "\x1b[u", .cursor = {{7, 7}}, .prepare = CursorAt(7, 7)},
  }));
}

// Of the J forms tried here 2J alone clears, and it also sends the cursor home. L and M work from
// the cursor's row downwards: with the cursor on row 2, L pushes "row 2" to row 3, and 2M removes
// rows 2 and 3 and leaves blanks. A given 0 is a real count, so 0L inserts nothing.
TEST_F(AnsiStageTest, ClearingAndLines) {
  // The X that ends the last case must land in column 1 of row 1, which shows both that the
  // unknown sequences left the cursor alone and that none of their characters were drawn.
  CheckAll(SentUnchanged({
      {.name = "2J clears the window", .written = "\x1b[2J", .rows = {{1, ""}, {2, ""}}, .cursor = {{1, 1}},
       .prepare = ThreeRowsThen(3, 2)},
      {.name = "J does not", .written = "\x1b[J", .rows = {{1, "abcdef"}}, .cursor = {{3, 2}}, .prepare = ThreeRowsThen(3, 2)},
      {.name = "1J does not", .written = "\x1b[1J", .rows = {{1, "abcdef"}}, .prepare = ThreeRowsThen(3, 2)},
      {.name = "K clears to the end of the line", .written = "\x1b[K", .rows = {{1, "ab"}, {2, "row 2"}},
       .cursor = {{3, 1}}, .prepare = ThreeRowsThen(3, 1)},
      {.name = "L inserts a line", .written = "\x1b[L", .rows = {{1, "abcdef"}, {2, ""}, {3, "row 2"}, {4, "row 3"}},
       .prepare = ThreeRowsThen(1, 2)},
      {.name = "M deletes two", .written = "\x1b[2M", .rows = {{1, "abcdef"}, {2, ""}, {3, ""}},
       .prepare = ThreeRowsThen(1, 2)},
      {.name = "0L inserts none", .written = "\x1b[0L", .rows = {{2, "row 2"}}, .prepare = ThreeRowsThen(1, 2)},
      {.name = "255 lines clear to the bottom", .written = "\x1b[255M", .rows = {{1, "abcdef"}, {2, ""}, {3, ""}},
       .prepare = ThreeRowsThen(1, 2)},
      {.name = "unknown finals do nothing", .written = "\x1b[6n\x1b[1P\x1b[7h\x1b[0lX", .rows = {{1, "X"}}},
  }));
}

// Attributes are PC text bytes: foreground in the low three bits, 0x08 intensity, background in
// 0x70, 0x80 blink. ANSI numbers red 1 and blue 4 where the PC has them the other way round, so
// "1;31" gives 4 + 8 = 0x0C. For "1;5;33;41" it is 0x08 + 0x80 + 6 + 0x40 = 0xCE.
TEST_F(AnsiStageTest, GraphicRendition) {
  // Codes that replace part of the colour start from a prepared value to show what survives. From
  // 0x9F, 32 changes just the foreground and gives 0x9A, whereas 4 also drops intensity and blink
  // and gives 0x11. From 0x1E, 24 keeps the blue background and returns the foreground to 7,
  // giving 0x17.
  CheckAll(SentUnchanged({
      {.name = "bright red", .written = "\x1b[1;31m", .attribute = 0x0C, .caller_attribute = 0x0C},
      {.name = "reset", .written = "\x1b[0m", .attribute = 0x07, .caller_attribute = 0x07,
       .prepare = Attributes(0x9E, 0x9E)},
      {.name = "no parameter is 0", .written = "\x1b[m", .attribute = 0x07, .prepare = Attributes(0x1F, 0x1F)},
      {.name = "reverse", .written = "\x1b[7m", .attribute = 0x70, .caller_attribute = 0x70},
      {.name = "invisible", .written = "\x1b[8m", .attribute = 0x00},
      {.name = "blink, yellow on red", .written = "\x1b[1;5;33;41m", .attribute = 0xCE},
      {.name = "colour keeps intensity and blink", .written = "\x1b[32m", .attribute = 0x9A,
       .prepare = Attributes(0x9F, 0x9F)},
      {.name = "intensity off", .written = "\x1b[22m", .attribute = 0x17, .prepare = Attributes(0x1F, 0x1F)},
      {.name = "2 is intensity off", .written = "\x1b[2m", .attribute = 0x06, .prepare = Attributes(0x0E, 0x0E)},
      {.name = "underline is blue", .written = "\x1b[4m", .attribute = 0x11, .prepare = Attributes(0x9F, 0x9F)},
      {.name = "24 and 27", .written = "\x1b[24m", .attribute = 0x17, .prepare = Attributes(0x1E, 0x1E)},
      {.name = "27 resets colours", .written = "\x1b[27m", .attribute = 0x07, .prepare = Attributes(0x70, 0x70)},
      {.name = "25 takes the caller's colour", .written = "\x1b[25m", .attribute = 0x4A, .caller_attribute = 0x4A,
       .prepare = Attributes(0x4F, 0x1A)},
      {.name = "unknown parameters", .written = "\x1b[3;99m", .attribute = 0x07},
      {.name = "the drawn cell takes the colour", .written = "\x1b[1;44mX", .attribute = 0x1F,
       .cells = {{1, 1, 'X', 0x1F}}},
  }));
}

TEST_F(AnsiStageTest, ParameterLimits) {
  // The list is built from the stage's own limit, so it fills exactly the places there are even if
  // the limit changes. Code 4 turns the default 0x07 into 0x01. Were the following 1 still obeyed,
  // the result would be 0x09; were 999 still held to the limit of 255, the sequence would break
  // off.
  const std::string hundred_blue = [] {
    std::string s = "\x1b[";
    for (int i = 0; i < kMaxAnsiParameters; ++i) s += "4;";
    return s;
  }();
  // In "300A" the value passes 255 at the last digit, the sequence ends there and the A is drawn
  // as text. With 255 the move is kept: it stops at column 80, D steps back to 79, and the X
  // follows 78 blanks. In the long list the "5;5" comes too late to count, so H goes home.
  CheckAll(SentUnchanged({
      {.name = "past 255 abandons at the third digit", .written = "\x1b[300A", .rows = {{1, "A"}}, .cursor = {{2, 1}}},
      {.name = "256 abandons too", .written = "\x1b[256C", .rows = {{1, "C"}}},
      {.name = "255 is kept", .written = "\x1b[255C\x1b[DX", .rows = {{1, std::string(78, ' ') + "X"}}},
      {.name = "parameters past the hundredth are ignored",
       .written = hundred_blue + "1;999m",
       .attribute = 0x01},
      {.name = "a very long list ends as usual",
       .written = "\x1b[" + std::string(300, ';') + "5;5HX",
       .rows = {{1, "X"}}},
  }));
}

TEST_F(AnsiStageTest, EscapesAndSplitSequences) {
  // The literal is broken after \x1b because a hex escape in C++ takes every hex digit that
  // follows, and D is one. In the second case the new ESC throws away the 3 read so far, so that
  // "5;5H" is read afresh and the X lands in column 5.
  CheckAll(SentUnchanged({
      {.name = "ESC without [ swallows one character", .written = "\x1b" "DX", .rows = {{1, "X"}}},
      {.name = "ESC restarts a sequence", .written = "\x1b[3\x1b[5;5HX", .rows = {{5, "    X"}}},
      {.name = "characters of a sequence are never drawn", .written = "a\x1b[1;2;3mb", .rows = {{1, "ab"}}},
  }));
}

// Malformed sequences as a caller's terminal reads them: an independent
// emulator is given what the caller received, and the local screen must
// show what it shows (glyphs, colours, cursor), also when the bytes come in
// two writes split anywhere.
TEST_F(AnsiStageTest, MalformedSequencesLeaveTheScreenAsTheCallersTerminalShowsIt) {
  // Letters stand around each odd sequence so that an error becomes visible: a byte wrongly drawn
  // or swallowed shifts the letters after it, and a move wrongly made or refused puts the next
  // letter in another column. Literals are again broken wherever a hex digit follows a hex escape.
  const struct {
    const char* name;
    std::string written;
  } cases[] = {
      {"ESC without [ before parameters", "a\x1b" "1;31mb"},
      {"ESC and a letter", "a\x1bxb"},
      {"ESC with an intermediate byte", "a\x1b(Bb"},
      {"ESC with two intermediate bytes", "a\x1b #8b"},
      {"[ among the parameters", "a\x1b[1[31mb"},
      {"[ after a separator", "a\x1b[1;[3Cb"},
      {"a private mode", "a\x1b[?25lb\x1b[?7hc"},
      {"a leader among the parameters", "a\x1b[3<Cb"},
      {"an intermediate byte in a control sequence", "a\x1b[0 qb"},
      {"a parameter after an intermediate byte", "a\x1b[3 ;Cb"},
      {"sub-parameters", "a\x1b[3:1Cb\x1b[1:5;31mc"},
      {"CR inside a sequence", "a\x1b[3\rCb"},
      {"LF inside a sequence", "abc\x1b[3\nCb"},
      {"BS inside a sequence", "abc\x1b[3\bCb"},
      {"BEL inside a sequence", "a\x1b[3\aCb"},
      {"TAB inside a sequence", "a\x1b[3\tCb\x1b[\t\tDc\x1b\tx\x1b[40C\x1b[2\tDd\x1b[1\t\tDe"},
      {"CR after ESC", "a\x1b\rb"},
      {"CR among intermediate bytes", "a\x1b(\rBb"},
      {"DEL inside a sequence", "a\x1b[3\x7f" "Cb"},
      {"CAN cancels", "a\x1b[3\x18" "Cb"},
      {"SUB cancels", "a\x1b[3\x1a" "Cb\x1b\x1a" "c"},
      {"ESC restarts", "a\x1b\x1b[Cb\x1b[3\x1b[Cc"},
      {"an OSC string ended by BEL", "a\x1b]0;a title\ab"},
      {"an OSC string ended by ESC \\", "a\x1b]0;a title\x1b\\b"},
      {"an OSC string ended by another sequence", "a\x1b]0;x\x1b[Cb"},
      {"a DCS string", "a\x1bPq#0;2;0;0;0\x1b\\b"},
      {"colours stay where a sequence broke off", "\x1b[1;32ma\x1b[1[31mb\x1b[0 q\x1b[44mc"},
      // Not malformed, but the same question: a count past the edge.
      {"moves of 128 and more stop at the edge", "\r\n\r\nabcdef\x1b[255Dx\x1b[200C\x1b[3Dy\x1b[130Az\x1b[140Bw"},
  };
  for (const auto& c : cases) {
    // Split 0 stands for the text in one write. The others run from 1 to size - 1, so both halves
    // hold at least one byte and each inner boundary is tried once; a text of four bytes gives
    // four runs.
    for (size_t split = 0; split < c.written.size(); ++split) {
      // The checks below sit on the same lines for all cases and splits, so this trace is what
      // tells a failure's case and position.
      SCOPED_TRACE(std::string(c.name) + (split == 0 ? "" : ", split at " + std::to_string(split)));
      std::vector<std::string> writes{c.written};
      if (split > 0) writes = {c.written.substr(0, split), c.written.substr(split)};
      // ^X and ^Z are control codes of the sysop's text, which would take
      // them before the ANSI stage: with the codes off every byte gets there.
      const test::PipelineOutcome outcome =
          Run({.name = c.name, .written = c.written, .prepare = [] { ControlCodeOptions().ControlCodes = false; }},
              writes);
      // This has to hold before the comparison means anything: the emulator is fed from
      // outcome.sent, and if bytes were lost on the way, both screens could agree on the wrong
      // text.
      ASSERT_EQ(outcome.sent, c.written) << "the caller gets the bytes as written";
      // A new emulator for each split, so that no colour, cursor position or half-read sequence
      // carries over from the run before.
      test::TerminalScreen terminal;
      terminal.Feed(test::AsShownWithPcFont(outcome.sent));
      test::ScreenDump local;
      for (int row = 1; row <= platform::kScreenRows; ++row) {
        for (int column = 1; column <= platform::kScreenColumns; ++column) {
          // Screen coordinates start at 1 and the dump is one flat array, row after row, starting
          // at 0. With 80 columns, column 1 of row 2 goes to index 80.
          local.cells[static_cast<size_t>((row - 1) * platform::kScreenColumns + column - 1)] =
              platform::Screen().At(column, row);
        }
      }
      ASSERT_TRUE(test::CallerShowsScreen(terminal, local, platform::kScreenRows));
      // Equal cells do not prove equal cursors, since a wrong position shows only when something
      // more is drawn, so the cursor is compared on its own.
      ASSERT_EQ(std::pair(outcome.column, outcome.row), std::pair(terminal.CursorColumn(), terminal.CursorRow()));
    }
  }
}

// Whole plain sequences are taken at once; the screen, cursor and colour
// they leave are those of the same text taken one character at a time.
TEST_F(AnsiStageTest, SequencesTakenWholeLeaveWhatOneByOneLeaves) {
  // The fixed seed repeats the same texts on each run, so a reported round can be met again. The
  // cuts of the third way are drawn from this generator too, so adding or removing a draw changes
  // all the rounds after it.
  std::mt19937 random(13);
  // The pieces are joined blindly, so complete, broken and nested sequences all turn up: "\x1b[",
  // "25", ";", "3", "H" makes a valid move, while "256" goes past the parameter limit and "?" or
  // ":" makes a sequence that is not plain.
  const std::vector<std::string> pieces = {"\x1b[", "\x1b", "[", "0", "1", "3", "7", "25", "255", "256", ";", ";;",
                                           "m", "H", "A", "B", "C", "D", "J", "K", "s", "u", "L", "M", "f", "?",
                                           ":", "x", "ab", "\xdb\xb0", "\r\n", " "};
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += pieces[pick(random)];
    // The cells are held by value, because the next run resets the screen they come from. The
    // defaulted comparison covers all four members, so a field added here is compared as well.
    struct Picture {
      platform::LocalScreen::Cells cells;
      int column, row;
      uint8_t attribute;
      bool operator==(const Picture&) const = default;
    };
    enum class Way { kWhole, kOneByOne, kInPieces };
    const auto run = [&](Way way) {
      // A random text can end in the middle of a sequence. Without resetting the stage, the next
      // run would start by finishing that sequence, and the three ways would no longer begin
      // alike. The screen and both colours are put back for the same reason.
      platform::Screen().Reset();
      ResetAnsiStage();
      SetCurrentAttribute(7);
      Terminal().CallerAttribute = 7;
      if (way == Way::kWhole) {
        AnsiStageText(text);
      } else if (way == Way::kOneByOne) {
        // The cast gives the stage the byte value whether or not char is signed: 0xDB must arrive
        // as 219, not as a negative number.
        for (char c : text) AnsiStage(static_cast<uint8_t>(c));
      } else {
        // Writes cut anywhere, sequences too, and now and then a single
        // character on its own.
        std::uniform_int_distribution<size_t> length(0, 12);
        for (size_t at = 0; at < text.size();) {
          // A length of 0 is allowed and makes an empty write, which must change nothing; the
          // position then stays and the loop draws again. The minimum keeps the last piece inside
          // the text.
          const size_t piece = std::min(length(random), text.size() - at);
          // About half of the single characters go through the other entry point, so that a
          // sequence begun by AnsiStageText may be continued by AnsiStage and the reverse. Both
          // must therefore work on the same reading state.
          if (piece == 1 && random() % 2 == 0) {
            AnsiStage(static_cast<uint8_t>(text[at]));
          } else {
            AnsiStageText(std::string_view(text).substr(at, piece));
          }
          at += piece;
        }
      }
      const platform::LocalScreen& screen = platform::Screen();
      return Picture{screen.cells(), screen.CursorColumn(), screen.CursorRow(), CurrentAttribute()};
    };
    const Picture one_by_one = run(Way::kOneByOne);
    // EXPECT lets the remaining rounds go on after a failure, which is sound here since run() puts
    // everything back first and no round depends on another.
    EXPECT_TRUE(run(Way::kWhole) == one_by_one) << "round " << round << ": " << text;
    EXPECT_TRUE(run(Way::kInPieces) == one_by_one) << "round " << round << ", in pieces: " << text;
  }
}

// Colour sequences met again are carried out from what the stage kept of
// them; with many different ones (sharing the kept places), of every
// length around the sixteen bytes kept, with "steady" and without
// parameters, at the end of a write and cut in two, the screen and colours
// are those of one character at a time.
TEST_F(AnsiStageTest, ColourSequencesMetAgainLeaveWhatOneByOneLeaves) {
  // The three runs of zeros are 14, 16 and 18 bytes long with the ESC, to fall on both sides of
  // the sixteen bytes kept. Empty parameters, as in "1;;5", stand for 0 and so reset the colour
  // midway.
  std::vector<std::string> sequences = {"\x1b[m", "\x1b[0m", "\x1b[;m", "\x1b[1;;5m", "\x1b[25m", "\x1b[1;25;33m",
                                        "\x1b[39m", "\x1b[255m", "\x1b[0;0;0;0;0;1m", "\x1b[0;0;0;0;0;0;1m",
                                        "\x1b[0;0;0;0;0;0;0;1m", "\x1b[1;2;4;5;7;8;22;24m"};
  // More sequences of one length than the stage has places for.
  for (const char* first : {"", "0;", "1;", "5;", "0;1;"}) {
    for (int foreground = 30; foreground <= 37; ++foreground) {
      // 39 is used here as a mark for "no background" and never gets into the text: with "1;" and
      // 33 it gives "\x1b[1;33m", and 41 then gives "\x1b[1;33;41m". Five beginnings, 8
      // foregrounds and 9 backgrounds make 360 sequences.
      for (int background = 39; background <= 47; ++background) {
        sequences.push_back("\x1b[" + std::string(first) + std::to_string(foreground) +
                            (background == 39 ? "" : ";" + std::to_string(background)) + "m");
      }
    }
  }
  std::mt19937 random(7);
  std::uniform_int_distribution<size_t> pick(0, sequences.size() - 1);
  platform::Screen().Reset();
  ResetAnsiStage();
  for (int round = 0; round < 300; ++round) {
    std::string text;
    // Something is drawn after each sequence, so its colour is left in the cells and a later
    // sequence cannot hide a wrong one. The text also ends in drawn characters, so both readings
    // finish outside a sequence.
    for (int i = 0; i < 30; ++i) text += sequences[pick(random)] + (i % 3 == 0 ? "\xdb" : "ab");
    // The tuple holds copies, not references, which matters because the screen is overwritten
    // before the two pictures are compared. The caller's colour belongs in it since code 25 reads
    // it.
    const auto picture = [](const platform::LocalScreen& screen) {
      return std::tuple(screen.cells(), screen.CursorColumn(), screen.CursorRow(), screen.attribute(),
                        Terminal().CallerAttribute);
    };
    // The stage keeps what it learnt from round to round; the reference
    // starts from the same screen and reads every character.
    const platform::LocalScreen before = platform::Screen();
    const TextAttribute caller_before = Terminal().CallerAttribute;
    // In two writes cut anywhere, so that sequences also end a write, with
    // fewer than sixteen bytes after their start, or are cut in two.
    const size_t cut = std::uniform_int_distribution<size_t>(0, text.size())(random);
    AnsiStageText(std::string_view(text).substr(0, cut));
    AnsiStageText(std::string_view(text).substr(cut));
    const auto whole = picture(platform::Screen());
    // Putting the screen back restores cells, cursor and current colour together, but the caller's
    // colour lives in Terminal() and needs its own line. The stage itself is not reset, as that
    // could lose what it has kept and leave the later rounds nothing to reuse.
    platform::Screen() = before;
    Terminal().CallerAttribute = caller_before;
    for (char c : text) AnsiStage(static_cast<uint8_t>(c));
    // ASSERT and not EXPECT: the next round starts from the screen left here, so results after a
    // mismatch would say little.
    ASSERT_TRUE(picture(platform::Screen()) == whole) << "round " << round << ": " << text;
  }
}

// Cursor and other plain sequences met again are carried out from what the
// stage kept of them too, mixed with colours, at the end of a write and cut
// in two: the screen is that of one character at a time.
TEST_F(AnsiStageTest, CursorSequencesMetAgainLeaveWhatOneByOneLeaves) {
  std::vector<std::string> sequences = {"\x1b[H",    "\x1b[;H", "\x1b[5;10H", "\x1b[25;80f", "\x1b[2J", "\x1b[1J",
                                        "\x1b[K",    "\x1b[2L", "\x1b[M",     "\x1b[0;32m",  "\x1b[6n", "\x1b[255D",
                                        "\x1b[200B", "\x1b[0A", "\x1b[;3C",   "\r\n"};
  // Small counts make the same sequence succeed in one place and be refused in another: 9A goes
  // from row 10 to row 1 but is refused on row 9. What is kept of a move must therefore be tested
  // against the edge each time it is used.
  for (int count = 1; count <= 9; ++count) {
    for (const char* final : {"A", "B", "C", "D"}) sequences.push_back("\x1b[" + std::to_string(count) + final);
  }
  std::mt19937 random(11);
  std::uniform_int_distribution<size_t> pick(0, sequences.size() - 1);
  platform::Screen().Reset();
  ResetAnsiStage();
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (int i = 0; i < 30; ++i) text += sequences[pick(random)] + (i % 2 == 0 ? "\xdb" : "ab");
    // The caller's colour is neither compared nor put back here, unlike in the colour test: the
    // one colour sequence in the list is "0;32", which does not read it.
    const auto picture = [](const platform::LocalScreen& screen) {
      return std::tuple(screen.cells(), screen.CursorColumn(), screen.CursorRow(), screen.attribute());
    };
    const platform::LocalScreen before = platform::Screen();
    const size_t cut = std::uniform_int_distribution<size_t>(0, text.size())(random);
    AnsiStageText(std::string_view(text).substr(0, cut));
    AnsiStageText(std::string_view(text).substr(cut));
    const auto whole = picture(platform::Screen());
    platform::Screen() = before;
    for (char c : text) AnsiStage(static_cast<uint8_t>(c));
    ASSERT_TRUE(picture(platform::Screen()) == whole) << "round " << round << ": " << text;
  }
}

TEST_F(AnsiStageTest, InsertModePushesTheLine) {
  // The cursor is placed after the text, on a character that has others to its right. At column 2
  // it stands on the b, so an X must give "aXbcdef" and leave the cursor at column 3.
  auto insert_at = [](int column) {
    return [=] {
      WriteLocal("abcdef");
      platform::Screen().GoTo(column, 1);
      Terminal().InsertMode = true;
    };
  };
  // TAB is drawn as a glyph in one cell, yet it replaces the b where a letter would push it. BS,
  // CR and LF just move the cursor: from column 2, BS ends at column 1, and CR with LF at column 1
  // of row 2.
  CheckAll(SentUnchanged({
      {.name = "a character pushes", .written = "X", .rows = {{1, "aXbcdef"}}, .cursor = {{3, 1}}, .prepare = insert_at(2)},
      {.name = "BS does not", .written = "\b", .rows = {{1, "abcdef"}}, .cursor = {{1, 1}}, .prepare = insert_at(2)},
      {.name = "TAB overwrites", .written = "\t", .rows = {{1, "a\tcdef"}}, .prepare = insert_at(2)},
      {.name = "BEL, CR and LF do not", .written = "\a\r\n", .rows = {{1, "abcdef"}}, .cursor = {{1, 2}},
       .prepare = insert_at(2)},
  }));
  // The last cell is pushed off the line.
  test::ResetDoorUnits();
  // This check runs outside CheckAll, so it has to start the door itself after the reset;
  // otherwise the insert mode and text of the last case would still be there.
  test::ActivateDoor(Caller::kAnsi);
  WriteLocal(std::string(80, '.'));
  // Writing 80 characters leaves the cursor at the far end of the text, so it is brought back to
  // column 1. The X then has a full row to push, and 79 of the 80 dots remain.
  platform::Screen().GoTo(1, 1);
  Terminal().InsertMode = true;
  Write("X");
  EXPECT_EQ(test::ScreenRow(1), "X" + std::string(79, '.'));
}

TEST_F(AnsiStageTest, AnsiCodesReachAnAvatarCallerUnchanged) {
  // SentUnchanged is not used, and the expected bytes are written out: the point of the case is
  // that ANSI is not translated into AVATAR commands for this caller, while the local screen still
  // turns bright red.
  CheckAll({{.name = "avatar caller",
             .written = "\x1b[1;31mR",
             .sent = "\x1b[1;31mR",
             .attribute = 0x0C,
             .caller = Caller::kAvatar}});
}

}  // namespace
}  // namespace quelm
