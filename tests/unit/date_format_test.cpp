#include "door/core/date_format.h"

#include <gtest/gtest.h>

#include "door/core/exit_info.h"
#include "door/core/language.h"

namespace quelm {
namespace {

class DateFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLanguage();
    ExitInfo().Clear();
  }
  void TearDown() override { SetUp(); }
};

struct DateCase {
  const char* date;
  uint8_t format;
  uint8_t users_format;  // DateFormat of the caller's record
  const char* expected;
};

TEST_F(DateFormatTest, FormatsStoredDates) {
  const DateCase cases[] = {
      {"12-25-93", 1, 0, "25-12-93 "},
      {"12-25-93", 2, 0, "12-25-93 "},
      {"12-25-93", 3, 0, "93-12-25 "},
      {"12-25-93", 4, 0, "25-Dec-93"},
      {"01-05-00", 4, 0, "05-Jan-00"},
      // Format 0 is the caller's own; numbers outside 1 to 4 act as 4.
      {"12-25-93", 0, 2, "12-25-93 "},
      {"12-25-93", 0, 9, "25-Dec-93"},
      {"12-25-93", 7, 1, "25-Dec-93"},
      // Only the first 8 characters are the date.
      {"12-25-93 and more", 1, 0, "25-12-93 "},
      // The day is only compared with 31.
      {"02-31-93", 1, 0, "31-02-93 "},
      // The pieces are numbers with blanks ignored; the characters are kept.
      {" 2- 3-93", 3, 0, "93- 2- 3 "},
      {"13-01-93", 1, 0, "Invalid  "},
      {"00-10-93", 4, 0, "Invalid  "},
      {"12-00-93", 4, 0, "Invalid  "},
      {"12-32-93", 4, 0, "Invalid  "},
      // A year that is not a number counts as 0, which is a valid year.
      {"12-25-ab", 4, 0, "25-Dec-ab"},
      {"12-25", 2, 0, "12-25- "},
      {"", 4, 0, "Invalid  "},
      {"  -  -  ", 1, 0, "Invalid  "},
      {"ab-25-93", 2, 0, "Invalid  "},
  };
  for (const DateCase& c : cases) {
    ExitInfo().SetDateFormat(c.users_format);
    EXPECT_EQ(FormatDate(c.date, c.format), c.expected)
        << "date \"" << c.date << "\" format " << int{c.format} << " user's format " << int{c.users_format};
  }
}

TEST_F(DateFormatTest, FormatsYearZeroAndNinetyNine) {
  // The year's 0 is valid, unlike a 0 month or day.
  EXPECT_EQ(FormatDate("06-15-00", 1), "15-06-00 ");
  EXPECT_EQ(FormatDate("06-15-99", 4), "15-Jun-99");
}

TEST(FlagStringTest, DrawsEightFlagsBitZeroFirst) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0, "--------"}, {5, "X-X-----"}, {128, "-------X"}, {255, "XXXXXXXX"}, {1, "X-------"}, {0x81, "X------X"},
  };
  for (const auto& [flags, expected] : cases) EXPECT_EQ(FlagString(flags), expected) << int{flags};
}

}  // namespace
}  // namespace quelm
