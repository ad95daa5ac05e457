/*
 * Sets up a demo BBS with the door in it and checks what the door drew. The frame checks compare
 * runs of cells in a screen dump with fixed characters and colours, while
 * ExpectTerminalShowsScreen compares the dump with the terminal emulator. For that, the dump's
 * code page 437 bytes are turned into code points and the terminal's palette indexes into PC
 * colours.
 */
#include "support/wall_checks.h"

#include <sys/stat.h>

#include <fstream>
#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "tools/demo_bbs.h"

namespace quelm::test {

namespace {

// One run of equal cells in a frame row: its columns, character and colour.
struct Span {
  int first_column;
  std::string characters;
  uint8_t attribute;
};

std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// Columns outside the spans go unchecked, and EXPECT goes on after a mismatch, so one run reports
// each wrong cell.
void ExpectSpans(const ScreenDump& dump, int row, const std::vector<Span>& spans) {
  for (const Span& span : spans) {
    for (size_t i = 0; i < span.characters.size(); ++i) {
      const int column = span.first_column + static_cast<int>(i);
      const platform::Cell& cell = dump.At(column, row);
      EXPECT_EQ(cell.character, static_cast<uint8_t>(span.characters[i])) << "column " << column << " row " << row;
      EXPECT_EQ(cell.attribute, span.attribute) << "column " << column << " row " << row;
    }
  }
}

int PcColourOf(int ansi_index) {
  // The terminal's palette index back to the PC colour it stands for.
  static constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // The table swaps the red and blue bits, and 8 is the bright bit in both: index 12 becomes 8 + 1
  // = 9.
  return ansi_index < 8 ? kPcOfAnsi[ansi_index] : 8 + kPcOfAnsi[ansi_index - 8];
}

}  // namespace

std::string InstallDoor(const TempDir& bbs) {
  mkdir(bbs.File("doors").c_str(), 0755);
  const std::string program = bbs.File("doors/quelm");
  std::ifstream in(QuelmBinary(), std::ios::binary);
  std::ofstream out(program, std::ios::binary);
  out << in.rdbuf();
  // Closing writes out the copy before it is run, and Linux refuses to execute a file still open
  // for writing.
  out.close();
  chmod(program.c_str(), 0755);
  return program;
}

std::vector<std::string> LocalSessionEnvironment(const TempDir& bbs) {
  DemoBbsOptions options;
  std::string error;
  // The same options go to both calls, so that the environment fits the BBS just made; a failure
  // is reported without ending the function.
  EXPECT_TRUE(MakeDemoBbs(bbs.path(), options, &error)) << error;
  return DemoBbsEnvironment(bbs.path(), options);
}

void ExpectWallFrame(const ScreenDump& dump) {
  constexpr uint8_t kGrey = 7, kDark = 8;
  // The last filled column of each logo row: row 1 must have a mark at column 76 and blanks from
  // 77 to 80.
  const int logo_widths[6] = {76, 77, 77, 77, 77, 74};
  for (int row = 1; row <= 6; ++row) {
    const std::string text = dump.RowText(row);
    EXPECT_NE(text[static_cast<size_t>(logo_widths[row - 1] - 1)], ' ') << "logo row " << row;
    EXPECT_EQ(text.substr(static_cast<size_t>(logo_widths[row - 1])), Repeat(' ', 80 - logo_widths[row - 1]));
    for (char c : text) EXPECT_NE(std::string("._|:\\/ ").find(c), std::string::npos) << "logo row " << row;
    EXPECT_EQ(dump.At(2, row).attribute, kDark);
  }
  EXPECT_EQ(dump.RowText(7), Repeat(' ', 80));
  const char dh = '\xCD', sh = '\xC4', dv = '\xBA', sv = '\xB3';
  // The spans meet without a gap: columns 1 to 9, 10 to 64 and 65 to 77.
  ExpectSpans(dump, 8, {{1, std::string("  \xC9") + Repeat(dh, 5) + sh, kGrey}, {10, Repeat(sh, 55), kDark},
                        {65, sh + Repeat(dh, 11) + "\xBB", kGrey}});
  // Rows 9 to 20 hold the wall lines; only their edges belong to the frame.
  const auto edges = [&dump](int row, char left, uint8_t left_colour, char right, uint8_t right_colour) {
    ExpectSpans(dump, row, {{1, std::string("  ") + left, left_colour}, {77, std::string(1, right), right_colour}});
  };
  edges(9, dv, kGrey, dv, kGrey);
  edges(10, dv, kGrey, dv, kGrey);
  edges(11, sv, kGrey, dv, kGrey);
  edges(12, sv, kDark, sv, kGrey);
  for (int row = 13; row <= 17; ++row) edges(row, sv, kDark, sv, kDark);
  edges(18, sv, kGrey, sv, kGrey);
  edges(19, dv, kGrey, dv, kGrey);
  edges(20, dv, kGrey, dv, kGrey);
  ExpectSpans(dump, 21, {{1, std::string("  \xCC") + Repeat(dh, 6) + sh, kGrey}, {11, Repeat(sh, 61), kDark},
                         {72, sh + Repeat(dh, 4) + "\xB9", kGrey}});
  ExpectSpans(dump, 22, {{1, "  \xBA", kGrey}, {77, "\xBA", kGrey}});
  ExpectSpans(dump, 23, {{1, std::string("  \xC8") + Repeat(dh, 4) + sh, kGrey}, {9, Repeat(sh, 2), kDark},
                         {11, std::string(1, sh) + "[", kGrey}, {29, std::string("]") + sh, kGrey},
                         {31, Repeat(sh, 13) + "[aNSi BY SoLaRiFiZeN]" + Repeat(sh, 5), kDark},
                         {70, sh + Repeat(dh, 7) + "\xBC", kGrey}});
  const char* tag = "Z.u.K QuElM vi.0";
  const uint8_t tag_colours[16] = {5, 7, 13, 7, 5, 5, 5, 5, 5, 13, 5, 5, 5, 13, 7, 13};
  // The tag fills columns 13 to 28, between the brackets at 12 and 29, with a colour for each
  // character.
  for (int i = 0; i < 16; ++i) ExpectSpans(dump, 23, {{13 + i, std::string(1, tag[i]), tag_colours[i]}});
}

void ExpectWallLine(const ScreenDump& dump, int row, const std::string& text, uint8_t attribute) {
  // Centres on 80 columns: 10 characters run from 36 to 45, and 11 from 36 to 46.
  const int column = 41 - static_cast<int>(text.size()) / 2;
  ExpectSpans(dump, row, {{column, text, attribute}});
}

void ExpectTerminalShowsScreen(const TerminalScreen& terminal, const ScreenDump& dump, int rows) {
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const platform::Cell& cell = dump.At(column, row);
      const TerminalCell shown = terminal.CellAt(column, row);
      ASSERT_EQ(shown.glyph, platform::Cp437CodePoint(cell.character)) << "column " << column << " row " << row;
      // Colours are skipped for blanks and for characters drawn in their own background colour,
      // such as 0x77. In 0x1E the low four bits, 14, are the foreground and the next three, 1, the
      // background; the top bit is blink.
      if (cell.character == ' ' || (cell.attribute & 0x0F) == ((cell.attribute >> 4) & 0x07)) continue;
      ASSERT_EQ(PcColourOf(shown.foreground), cell.attribute & 0x0F) << "column " << column << " row " << row;
      ASSERT_EQ(PcColourOf(shown.background), (cell.attribute >> 4) & 0x07) << "column " << column << " row " << row;
      ASSERT_EQ(shown.blink, (cell.attribute & 0x80) != 0) << "column " << column << " row " << row;
    }
  }
}

}  // namespace quelm::test
