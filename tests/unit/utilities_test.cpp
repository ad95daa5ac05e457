// Text and number routines.
#include "door/core/utilities.h"

#include <gtest/gtest.h>

#include "platform/local_screen.h"
#include "platform/runtime.h"
#include "support/door_fixture.h"

namespace quelm {
namespace {

TEST(UtilitiesTest, NumbersAsText) {
  EXPECT_EQ(NumberText(0), "0");
  // Negative numbers are shown as 0, without a sign.
  EXPECT_EQ(NumberText(-5), "0");
  EXPECT_EQ(NumberText(2147483647), "2147483647");
  EXPECT_EQ(HexByte(255), "FF");
  EXPECT_EQ(HexByte(10), "0A");
}

TEST(UtilitiesTest, TextAsNumbers) {
  // Blanks, control bytes and byte 255 are dropped at both ends, and one sign may lead. Anything
  // else that is not a digit makes the whole value 0, as does a number too large for 32 bits.
  const std::pair<const char*, int32_t> values[] = {
      {" 42 ", 42}, {"+7", 7}, {"-12", -12}, {"12x", 0}, {"", 0}, {"+-5", 0}, {"\t9\xff", 9},
      {"99999999999", 0},
  };
  for (const auto& [text, value] : values) EXPECT_EQ(NumberValue(text), value) << text;
  // The wall's colour prefix and the menu's answers: 16 bits, blanks only in front.
  const std::pair<const char*, int16_t> integers[] = {
      {" 42", 42},  {"42 ", 0},         {"+7", 7}, {"-12", -12}, {"32767", 32767},
      {"32768", 0}, {"-32768", -32768}, {"", 0},   {"x", 0},
  };
  // 32768 is one more than 16 bits hold and gives 0, it does not wrap to -32768. A blank behind
  // the digits gives 0 too, unlike in NumberValue.
  for (const auto& [text, value] : integers) EXPECT_EQ(IntegerValue(text), value) << text;
  // Characters that are no hex digits are skipped, so "1g2" reads as 12. Only the last two digits
  // count: 0x123 keeps 0x23.
  const std::pair<const char*, uint8_t> hex[] = {{"1g2", 0x12}, {"123", 0x23}, {"", 0}, {"ff", 0xFF}};
  for (const auto& [text, value] : hex) EXPECT_EQ(HexValue(text), value) << text;
}

TEST(UtilitiesTest, PaddingAndTrimming) {
  EXPECT_EQ(PadLeft("7", 2, '0'), "07");
  // Padding never shortens: text wider than asked for is returned whole.
  EXPECT_EQ(PadLeft("123", 2, '0'), "123");
  EXPECT_EQ(PadRight("ab", 5, '.'), "ab...");
  EXPECT_EQ(PadRightSpaces("ab", 3), "ab ");
  EXPECT_EQ(CharString('x', 0), "");
  // The length is given because the text starts with a NUL, at which a plain literal would end.
  EXPECT_EQ(Trim(std::string("\0\t x \xff", 6)), "x");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_EQ(LastChar(""), '\0');
  EXPECT_EQ(LastChar("ab"), 'b');
}

TEST(UtilitiesTest, DirectoryNames) {
  // A backslash is added unless the name is empty or ends in a colon, backslash or slash; blanks
  // around it go first. "C:" stays bare, since "C:\" would be the root and not the drive's current
  // folder.
  const std::pair<const char*, const char*> cases[] = {
      {" C:\\BBS ", "C:\\BBS\\"}, {"C:", "C:"}, {"C:\\", "C:\\"}, {"", ""}, {"   ", ""}, {"\\srv\\bbs", "\\srv\\bbs\\"}, {"/srv/bbs/", "/srv/bbs/"},
  };
  for (const auto& [name, completed] : cases) EXPECT_EQ(DirectoryName(name), completed) << name;
}

TEST(UtilitiesTest, UpperCaseInCodePage437) {
  EXPECT_EQ(UpCaseText("abz{"), "ABZ{");
  // The last two pairs, 225 and 133, have no capital in code page 437 and must come back
  // unchanged.
  const std::pair<uint8_t, uint8_t> letters[] = {{129, 154}, {130, 144}, {132, 142}, {134, 143}, {135, 128},
                                                 {145, 146}, {148, 153}, {164, 165}, {225, 225}, {133, 133}};
  for (const auto& [lower, upper] : letters) {
    EXPECT_EQ(static_cast<uint8_t>(UpCaseChar(static_cast<char>(lower))), upper) << int(lower);
  }
}

class WriteAtTest : public test::DoorTest {};

TEST_F(WriteAtTest, CutsAtTheRightEdgeAndRefusesRowsBelowTheScreen) {
  // WriteAt counts from 0, so this is column 71 of row 25. Ten cells are left there, and the
  // letters A to J are cut off, not wrapped.
  WriteAt(70, 24, "0123456789ABCDEFGHIJ");
  EXPECT_EQ(test::ScreenRow(25).substr(70), "0123456789");
  EXPECT_EQ(platform::Screen().CursorColumn(), 1);
  try {
    WriteAt(0, 25, "x");
    // Reached only if WriteAt returns normally; row 25 counted from 0 would be a 26th row.
    FAIL() << "row 25 is below the screen";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 255);
    // An error address marks a run-time error, as opposed to an end the program chose.
    EXPECT_TRUE(end.error_address.has_value());
  }
}

TEST_F(WriteAtTest, DateAndTimeText) {
  fakes.clock.start = {2026, 3, 7, 6, 9, 5, 4, 0};
  EXPECT_EQ(DateText(), "03-07-26");
  // 120 milliseconds are 12 hundredths, the last part of the full time text.
  fakes.clock.AdvanceMilliseconds(120);
  EXPECT_EQ(TimeText(false, false), "09:05");
  EXPECT_EQ(TimeText(true, true), "09:05:04.12");
}

}  // namespace
}  // namespace quelm
