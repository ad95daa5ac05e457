// The local screen's cell memory under writes of whole runs of text, scrolls
// and clears: the same cells as one character at a time, in any window.
#include "platform/local_screen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quelm::platform {
namespace {

// The window is given as left, top, right, bottom. Window {11, 5, 30, 9} with column 15, row 5
// puts the cursor at column 25, row 9 of the screen.
struct Start {
  Window window;
  int column = 1;  // window-relative
  int row = 1;
};

// A screen whose every cell differs, so a cell moved to the wrong place shows.
LocalScreen PatternedScreen(const Start& start) {
  LocalScreen screen;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      // The attribute is the row number, so a cell that lands in another row is noticed even if
      // its character fits.
      screen.At(column, row) = Cell{static_cast<uint8_t>('0' + (column + row) % 40), static_cast<uint8_t>(row)};
    }
  }
  // The window is set before the cursor, because GoTo counts from the window's corner.
  screen.SetWindow(start.window);
  screen.GoTo(start.column, start.row);
  // 0x1E is 30, which no patterned cell has as its attribute (they run from 1 to 25), so newly
  // written cells stand out.
  screen.SetAttribute(0x1E);
  return screen;
}

void ExpectSameScreens(const LocalScreen& actual, const LocalScreen& expected, const std::string& what) {
  // Compared inside EXPECT_TRUE, so a failure prints `what` and not two whole screens.
  EXPECT_TRUE(actual.cells() == expected.cells()) << what;
  EXPECT_EQ(actual.AbsoluteColumn(), expected.AbsoluteColumn()) << what;
  EXPECT_EQ(actual.AbsoluteRow(), expected.AbsoluteRow()) << what;
  EXPECT_EQ(actual.bells(), expected.bells()) << what;
}

// Most of these start near a right or bottom edge, so that even short texts wrap or scroll. From
// column 75 of row 25 there is room for six characters. The last window is a single row, where
// every line feed scrolls.
const std::vector<Start> kStarts = {
    {{1, 1, 80, 25}, 1, 1},    {{1, 1, 80, 25}, 75, 25}, {{1, 1, 80, 23}, 80, 23},
    {{11, 5, 30, 9}, 15, 5},   {{40, 3, 40, 6}, 1, 4},   {{1, 25, 80, 25}, 70, 1},
};

TEST(LocalScreenTest, ARunOfTextLeavesTheCellsOfOneCharacterAtATime) {
  std::vector<std::string> texts = {
      "",
      "x",
      "a run of plain text that is longer than any window here, so that it wraps and scrolls more than once",
      "line one\r\nline two\r\n\r\n\n\nbelow",
      "back\b\b\bspace\b at the left edge \r\b\b",
      "bells\a\a and \t tabs and \x1b escapes \x0c\xff stored",
      std::string(300, '#'),
  };
  // Runs of every length up to two blocks and more, stored in pieces of
  // several sizes that may overlap: none may touch a cell past its end.
  for (size_t length = 1; length <= 40; ++length) {
    std::string run;
    for (size_t i = 0; i < length; ++i) run.push_back(static_cast<char>('A' + i % 26));
    texts.push_back(run);
    // After the carriage return the first half is written over the start of the current row, so a
    // run also lands on cells that were just written.
    texts.push_back(run + "\r" + run.substr(0, length / 2));
  }
  for (const Start& start : kStarts) {
    for (const std::string& text : texts) {
      LocalScreen whole = PatternedScreen(start);
      LocalScreen one_by_one = PatternedScreen(start);
      // The string_view overload takes the run as a whole, the uint8_t overload one character;
      // both must leave the same cells, cursor and bell count.
      whole.Write(std::string_view(text));
      for (char c : text) one_by_one.Write(static_cast<uint8_t>(c));
      ExpectSameScreens(whole, one_by_one, "\"" + text + "\" from column " + std::to_string(start.column));
    }
  }
}

TEST(LocalScreenTest, RandomRunsLeaveTheCellsOfOneCharacterAtATime) {
  // A fixed seed, so a failing round can be repeated.
  std::mt19937 random(7);
  const std::string alphabet = "abcdefgh \r\n\b\a\t\x1b\x7f\xfe";
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  for (int round = 0; round < 200; ++round) {
    const Start& start = kStarts[static_cast<size_t>(round) % kStarts.size()];
    std::string text;
    // Lengths run from 0 to 96 and then start again, so rounds 0, 97 and 194 write nothing.
    for (int i = 0; i < round % 97; ++i) text.push_back(alphabet[pick(random)]);
    LocalScreen whole = PatternedScreen(start);
    LocalScreen one_by_one = PatternedScreen(start);
    whole.Write(std::string_view(text));
    for (char c : text) one_by_one.Write(static_cast<uint8_t>(c));
    ExpectSameScreens(whole, one_by_one, "round " + std::to_string(round));
  }
}

// The cells of a window after lines are inserted or deleted at a row of it,
// worked out cell by cell.
LocalScreen::Cells Shifted(const LocalScreen& before, const Window& w, int at_row, bool insert, uint8_t attribute) {
  // Works on a copy and reads from `before`, so the order in which the rows are filled does not
  // matter.
  LocalScreen::Cells cells = before.cells();
  const auto cell = [&](int column, int row) -> Cell& {
    return cells[static_cast<size_t>((row - 1) * kScreenColumns + column - 1)];
  };
  for (int row = at_row; row <= w.bottom; ++row) {
    for (int column = w.left; column <= w.right; ++column) {
      const int from = insert ? row - 1 : row + 1;
      // The blank row has no source. It is chosen before `from` is used, which keeps an insert
      // from pulling in the row above the cursor and a delete from pulling in the row below the
      // window.
      const bool blank = insert ? row == at_row : row == w.bottom;
      cell(column, row) = blank ? Cell{' ', attribute} : before.At(column, from);
    }
  }
  return cells;
}

TEST(LocalScreenTest, InsertAndDeleteLineMoveOnlyTheWindowsCells) {
  for (const Start& start : kStarts) {
    for (const bool insert : {true, false}) {
      LocalScreen screen = PatternedScreen(start);
      // A copy from before the change: it supplies the cells, and the expected result is worked
      // out while the cursor is still on its starting row.
      const LocalScreen before = screen;
      const LocalScreen::Cells expected =
          Shifted(before, start.window, screen.AbsoluteRow(), insert, screen.attribute());
      if (insert) {
        screen.InsertLine();
      } else {
        screen.DeleteLine();
      }
      EXPECT_TRUE(screen.cells() == expected) << (insert ? "insert" : "delete") << " in window from column "
                                              << start.window.left << ", row " << start.window.top;
    }
  }
}

// Scrolls of whole-width rows move no cells but which row is which: the
// cells read directly and through cells() are those of rows really moved,
// however many scrolls come between two reads.
TEST(LocalScreenTest, ManyScrollsKeepTheRowsInTheirPlaces) {
  // Windows of every kind of height: the rows that move are copied in
  // pieces of several sizes.
  for (const Window window :
       {Window{1, 1, 80, 25}, Window{1, 3, 80, 20}, Window{1, 1, 80, 23}, Window{1, 7, 80, 22}, Window{1, 5, 80, 16},
        Window{1, 1, 80, 9}, Window{1, 10, 80, 14}, Window{1, 2, 80, 4}, Window{1, 12, 80, 12}}) {
    LocalScreen screen;
    screen.SetWindow(Window{});
    // A plain copy of the screen whose rows are really moved at each scroll, to compare with.
    LocalScreen::Cells expected{};
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        const Cell cell{static_cast<uint8_t>('A' + (row + column) % 26), static_cast<uint8_t>(row)};
        screen.At(column, row) = cell;
        expected[static_cast<size_t>((row - 1) * kScreenColumns + column - 1)] = cell;
      }
    }
    screen.SetWindow(window);
    screen.SetAttribute(0x1E);
    const auto scroll_expected = [&](bool up) {
      // Also valid for the row after the last: row_of(26) is the end of the array, which a window
      // down to row 25 needs.
      const auto row_of = [&](int row) { return expected.begin() + (row - 1) * kScreenColumns; };
      if (up) {
        // Moving up, the target lies before the source, so copying forwards is right; moving down
        // needs copy_backward, or rows would be overwritten before they are read. In a window of
        // one row both copies are empty and only the fill remains.
        std::copy(row_of(window.top + 1), row_of(window.bottom + 1), row_of(window.top));
        std::fill(row_of(window.bottom), row_of(window.bottom + 1), Cell{' ', 0x1E});
      } else {
        std::copy_backward(row_of(window.top), row_of(window.bottom), row_of(window.bottom + 1));
        std::fill(row_of(window.top), row_of(window.top + 1), Cell{' ', 0x1E});
      }
    };
    for (int step = 0; step < 60; ++step) {
      SCOPED_TRACE("window from row " + std::to_string(window.top) + ", step " + std::to_string(step));
      // Steps 3, 10, 17 and so on scroll down: 9 of the 60 steps. Mixing the directions tests the
      // row order both ways.
      const bool up = step % 7 != 3;
      if (up) {
        // The window's last row, counted from its top: 18 for rows 3 to 20. A line feed there
        // scrolls the window up.
        screen.GoTo(1, window.bottom - window.top + 1);
        screen.Write('\n');
      } else {
        screen.GoTo(1, 1);
        screen.InsertLine();
      }
      scroll_expected(up);
      // cells() is read only at every fifth step, so that several scrolls pile up between two
      // reads.
      if (step % 5 == 0) {
        ASSERT_TRUE(screen.cells() == expected);
      }
      for (int row = 1; row <= kScreenRows; ++row) {
        // Index 39 within the row is column 40, the one read through At at every step.
        const Cell wanted = expected[static_cast<size_t>((row - 1) * kScreenColumns + 39)];
        ASSERT_EQ(screen.At(40, row), wanted) << row;
      }
    }
    // The last full comparison in the loop is at step 55; this one covers steps 56 to 59.
    EXPECT_TRUE(screen.cells() == expected);
  }
}

TEST(LocalScreenTest, ClearsUseTheAttributeOfTheMoment) {
  LocalScreen screen;
  // 0x07 comes back after 0x1F, so a clear that kept using an earlier attribute would show.
  const uint8_t attributes[] = {0x07, 0x1F, 0x07, 0x4E};
  for (const uint8_t attribute : attributes) {
    screen.SetAttribute(attribute);
    screen.ClearWindow();
    EXPECT_EQ(screen.At(1, 1), (Cell{' ', attribute}));
    EXPECT_EQ(screen.At(80, 25), (Cell{' ', attribute}));
  }
  screen.SetWindow({5, 2, 10, 4});
  // Column 3, row 2 of this window is column 7, row 3 of the screen. The clear therefore covers
  // columns 7 to 10, and columns 6 and 11 keep 0x4E from the last full clear.
  screen.GoTo(3, 2);
  screen.SetAttribute(0x30);
  screen.ClearToEndOfLine();
  EXPECT_EQ(screen.At(6, 3), (Cell{' ', 0x4E}));
  EXPECT_EQ(screen.At(7, 3), (Cell{' ', 0x30}));
  EXPECT_EQ(screen.At(10, 3), (Cell{' ', 0x30}));
  EXPECT_EQ(screen.At(11, 3), (Cell{' ', 0x4E}));
  screen.SetAttribute(0x07);
  // From row 3 the first line feed reaches row 4, the window's last, and the second scrolls. The
  // part cleared with 0x30 moves from row 3 to row 2, the old row 4 becomes row 3, and the new row
  // 4 is filled with 0x07.
  screen.Write(std::string_view("\r\n\r\n"));  // scrolls the window once
  EXPECT_EQ(screen.At(7, 4), (Cell{' ', 0x07}));
  EXPECT_EQ(screen.At(7, 3), (Cell{' ', 0x4E}));
  EXPECT_EQ(screen.At(7, 2), (Cell{' ', 0x30}));
}

TEST(LocalScreenTest, EveryChangeOfCellsIsCounted) {
  LocalScreen screen;
  uint64_t generation = screen.generation();
  // Remembers the new count at each call, so every check covers only the change just made. It
  // tests that the count differs, not by how much.
  const auto changed = [&] {
    const bool moved = screen.generation() != generation;
    generation = screen.generation();
    return moved;
  };
  screen.Write(std::string_view("text"));
  EXPECT_TRUE(changed());
  screen.ClearToEndOfLine();
  EXPECT_TRUE(changed());
  screen.InsertLine();
  EXPECT_TRUE(changed());
  screen.Write(std::string_view("\r\n"));
  EXPECT_TRUE(changed());
}

}  // namespace
}  // namespace quelm::platform
