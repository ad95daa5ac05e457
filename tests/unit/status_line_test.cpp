// The sysop's status line: each page's two rows as the local screen shows
// them, the rules of drawing and forced redraws, the window it leaves the
// door, the caller's age, and the live fields the session clock rewrites.
#include "door/supervision/status_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/language.h"
#include "door/core/ra_config.h"
#include "door/core/utilities.h"
#include "door/supervision/paging_state.h"
#include "platform/local_screen.h"
#include "support/door_fixture.h"
#include "support/language_files.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

using test::Caller;
using test::ScreenRow;

// Background 1 goes in the high four bits and foreground 14 in the low: 1 * 16 + 14 = 0x1E. SetUp
// writes the same two numbers into ConfigImage; change one side alone and ExpectPage fails on
// colour.
constexpr uint8_t kStatus = 0x1E;   // yellow on blue, as the test's CONFIG.RA has it
// 0x80 for blinking, plus 4 * 16 for the background, plus 15 for the foreground. SetUp configures
// only the 4 and the 15, so the blink bit has to come from the drawing.
constexpr uint8_t kChatFlag = 0xCF;  // blinking white on red

// A row of 80 columns with each text starting at its 1-based column.
std::string Row(const std::vector<std::pair<int, std::string>>& texts) {
  std::string row(80, ' ');
  // Overwrites as many blanks as the text is long: {70, "[Line: 3]"} fills columns 70 to 78. The
  // row stays 80 wide only while column - 1 plus the length is at most 80; a longer text makes it
  // grow, and a column below 1 throws.
  for (const auto& [column, text] : texts) row.replace(static_cast<size_t>(column - 1), text.size(), text);
  return row;
}

// A door at node 3 with a fully filled caller record, started with the status line off. Tests
// change single fields of that record, show a page and compare screen cells.
class StatusLineTest : public test::DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    Door().SystemDir = bbs.DosDirectory();
    ConfigImage().SetStatusLineForeground(14);
    ConfigImage().SetStatusLineBackground(1);
    ConfigImage().SetChatRequestForeground(15);
    ConfigImage().SetChatRequestBackground(4);
    ModemImage().SetErrorFreeText("ARQ");
    Door().NodeNumber = 3;
    FillCaller(ExitInfo());
    // With the status line off the door begins with all 25 rows as its window. The first page a
    // test shows is then a change of page, so it is drawn even without the forced number.
    test::ActivateDoor(Caller::kAnsi, kStatusLineOffPage);
  }

  // Takes nothing from the fixture, so PageOneMarksTheSession can call it again after each reset.
  // The numbers set here all differ, so a field drawn in another's place shows up in the row.
  static void FillCaller(ExitInfoRecord& info) {
    info.SetCallerName("Jane Doe");
    info.SetCallerLocation("Springfield");
    info.SetBaudRate(38400);
    info.SetErrorFreeLink(true);
    info.SetSecurityLevel(20);
    info.SetTimeLeft(45);
    info.SetVoicePhone("555-0199");
    info.SetDataPhone("555-0100");
    info.SetLastCallTime("21:30");
    // Dates are stored month first: 12-21-26 is shown as 21-Dec-26.
    info.SetLastCallDate("12-21-26");
    info.SetFirstCallDate("01-02-26");
    info.SetBirthDate("06-15-80");
    info.SetCallerCalls(42);
    info.SetUploadKilobytes(120);
    info.SetUploadFiles(3);
    info.SetDownloadKilobytes(4500);
    info.SetDownloadFiles(17);
    // Four flag sets of one byte each, the lowest bit drawn leftmost: 0x01 gives X------- and 0x80
    // gives -------X. Built from a list of characters because a plain literal would end at the
    // zero byte of the last set.
    info.SetFlagSets(std::string{'\x01', '\x80', '\xFF', '\x00'});
    info.SetLastCaller("Previous Caller");
    info.SetSystemCalls(1234);
    // The blanks at both ends are there to be trimmed; page 4 expects "Com: pays in cookies".
    info.SetCallerComment("  pays in cookies  ");
    info.SetMessagesPosted(7);
    info.SetHighRead(310);
    info.SetUserGroup(5);
    info.SetNetmailCredit(250);
    info.SetCallerHandle("JD");
    info.SetCallerAddress1("1 Main Street");
    // The second address line is not set here; page 6 expects the first and third joined by one
    // comma, with no gap between.
    info.SetCallerAddress3("Springfield 12345");
    info.SetMinutesUsedToday(15);
    info.SetDownloadLimitK(500);
    info.SetSysopPages(2);
    info.SetProtocolLetter('Z');
  }

  // Draws the page (forced) and checks both rows and their colour.
  void ExpectPage(uint8_t page, const std::string& top, const std::string& bottom, uint8_t attribute = kStatus) {
    SCOPED_TRACE("page " + std::to_string(page));
    // The offset is 10, so page 1 goes in as 11. Without it a page already on the screen would not
    // be drawn again, and the repeated checks of page 7 would compare old rows.
    ShowStatusPage(static_cast<uint8_t>(page + kForcedPageOffset));
    // The record keeps the plain page number, without the offset.
    EXPECT_EQ(ExitInfo().StatusPage(), page);
    EXPECT_EQ(ScreenRow(24), top);
    EXPECT_EQ(ScreenRow(25), bottom);
    for (int column = 1; column <= 80; ++column) {
      // The 12 cells of [WANTS CHAT] have their own blinking colour, so they are left out of the
      // check for one colour.
      if (page == 1 && ExitInfo().WantsChat() && column >= 57 && column <= 68) continue;
      // ASSERT leaves this helper at the first wrong cell, so one wrong colour does not report up
      // to 160 failures. The calling test still goes on.
      ASSERT_EQ(test::AttributeAt(column, 24), attribute) << column;
      ASSERT_EQ(test::AttributeAt(column, 25), attribute) << column;
    }
  }

  test::TempDir bbs;
};

TEST_F(StatusLineTest, EveryPageShowsItsRows) {
  bbs.Write("PAGESTAT.RA", "3\r\n");
  ExpectPage(1, Row({{1, "Jane Doe of Springfield at 38400/ARQ bps"}, {59, "[PAGE ON]"}, {70, "[Line: 3]"}}),
             Row({{1, "Security: 20    Time: 45 mins"}, {44, "[ANSI]"}, {70, "[F9]=Help"}}));
  ExpectPage(2, Row({{1, "Voice#: 555-0199"}, {23, "Last Call    : 21:30 on 21-Dec-26  First Call : 02-Jan-26"}}),
             Row({{1, "Data #: 555-0100"}, {23, "Times Called : 42"}, {48, "Age : 46"},
                  {59, "Birthdate : 15-Jun-80"}}));
  ExpectPage(3, Row({{1, "UpLoads: 120k, 3 files"}, {33, "Downloads: 4500k, 17 files"}}),
             Row({{1, "Flags: (A):X-------  (B):-------X  (C):XXXXXXXX  (D):--------"}}));
  ExpectPage(4, Row({{1, "Last Caller: Previous Caller    Total System Calls : 1234"}, {68, "[Time:12:00]"}}),
             Row({{1, "Next Event: none, errlvl: 0, Com: pays in cookies"}}));
  ExpectPage(5, Row({{1, "Msgs posted    : 7"}, {30, "Highread : 310"}, {68, "Group : 5"}}),
             Row({{1, "Netmail credit : 250"}, {30, "Handle   : JD"}}));
  ExpectPage(6, Row({{1, "Address    : 1 Main Street, Springfield 12345"}}),
             Row({{1, "Used today : 15 mins"}, {30, "DL limit : 500k"}, {53, "Pages : 2"}, {68, "Protocol : Z"}}));
  // Without an EMSI session the page still takes both rows: a notice above, blanks in the status
  // colour below.
  ExpectPage(7, Row({{1, "Not an EMSI session"}}), Row({}));
  ExpectPage(8, Row({}), Row({}));
  ExpectPage(9, Row({{1, "ALT: [C]hat [E]dit [J]Dos shell [H]angup [L]ockOut [N]extOn [Q]uit to BBS"}}),
             Row({{1, "     [S]ecurity [O]verride Paging  \x18-Inc Time \x19-Dec Time  [F1]-[F7]=Extra Stats"}}));
  // Page 10 turns the status line off, so its rows are blank in 0x07 and not in the status colour.
  ExpectPage(10, Row({}), Row({}), 0x07);
  EXPECT_EQ(fakes.line.TakeSent(), "") << "the status line is the sysop's alone";
}

// The status line is drawn straight into the cells, where a colour code
// of a language's month name would show as it stands.
TEST_F(StatusLineTest, MonthNamesAreShownWithoutTheirLanguagesColour) {
  // Each month keeps its default text and only gains colour 14, so page 2 must look exactly as it
  // does with the built-in names.
  std::vector<std::pair<uint16_t, test::RalPrompt>> months;
  for (uint16_t month = 1; month <= 12; ++month) {
    months.push_back({static_cast<uint16_t>(prompt::kMonthNames + month),
                      {14, std::string(DefaultPrompt(static_cast<PromptNumber>(prompt::kMonthNames + month)))}});
  }
  bbs.Write("MONTHS.RAL", test::RalFile(400, months));
  LanguageOptions().ShowLanguageWarnings = false;
  LanguageOptions().DefaultPromptFile = bbs.DosDirectory() + "MONTHS.RAL";
  Door().WorkDir = bbs.DosDirectory();
  LoadLanguage();
  // Proves that the file was really loaded. With the built-in names the page would pass as well
  // and the test would show nothing.
  ASSERT_EQ(GetPrompt(prompt::kMonthNames + 12), "`A14:Dec") << "the language in use";
  ExpectPage(2, Row({{1, "Voice#: 555-0199"}, {23, "Last Call    : 21:30 on 21-Dec-26  First Call : 02-Jan-26"}}),
             Row({{1, "Data #: 555-0100"}, {23, "Times Called : 42"}, {48, "Age : 46"},
                  {59, "Birthdate : 15-Jun-80"}}));
  ResetLanguage();
}

// One variation of the standard caller: set changes the state after the reset, and top and bottom
// are the full rows then expected.
struct PageOneCase {
  const char* what;
  std::function<void()> set;
  std::string top;
  std::string bottom;
};

TEST_F(StatusLineTest, PageOneMarksTheSession) {
  const std::string name = "Jane Doe of Springfield at 38400/ARQ bps";
  const std::string page_off = "[PAGE OFF]";
  const std::string line = "[Line: 3]";
  const std::string security = "Security: 20    Time: 45 mins";
  const std::string help = "[F9]=Help";
  const std::vector<PageOneCase> cases = {
      {"no error-free link, an ANSI caller, paging off", [] { ExitInfo().SetErrorFreeLink(false); },
       Row({{1, "Jane Doe of Springfield at 38400 bps"}, {59, page_off}, {70, line}}),
       Row({{1, security}, {44, "[ANSI]"}, {70, help}})},
      {"error-free text with its own slash", [] { ModemImage().SetErrorFreeText("/V42BIS"); },
       Row({{1, "Jane Doe of Springfield at 38400/V42BIS bps"}, {59, page_off}, {70, line}}),
       Row({{1, security}, {44, "[ANSI]"}, {70, help}})},
      {"EMSI, sysop next, AVATAR",
       [] {
         // Each mark has a fixed column of its own, so [SN], [ANSI] and [AVT] can stand side by
         // side without moving one another.
         ExitInfo().SetEmsiSession(true);
         ExitInfo().SetSysopNextOn(true);
         Terminal().Graphics.Avatar = true;
       },
       Row({{1, name}, {52, "[EMSI]"}, {59, page_off}, {70, line}}),
       Row({{1, security}, {39, "[SN]"}, {44, "[ANSI]"}, {51, "[AVT]"}, {70, help}})},
      {"RIP hides the other marks",
       [] {
         // The caller still has ANSI and AVATAR here, yet only [RIP] is expected, in the column
         // where [ANSI] would stand.
         ExitInfo().SetRipMode(true);
         Terminal().Graphics.Avatar = true;
       },
       Row({{1, name}, {59, page_off}, {70, line}}), Row({{1, security}, {44, "[RIP]"}, {70, help}})},
      {"plain text, a local session at node 12, security 65535 and 999 minutes",
       [] {
         Terminal().Graphics.Ansi = false;
         ExitInfo().SetBaudRate(0);
         ExitInfo().SetErrorFreeLink(false);
         // The widest values must fit their fields. Security is padded to five places and a blank,
         // so 20 is followed by four blanks and 65535 by one, and Time stays in its column.
         ExitInfo().SetSecurityLevel(65535);
         ExitInfo().SetTimeLeft(999);
         Door().NodeNumber = 12;
       },
       Row({{1, "Jane Doe of Springfield at 0 bps"}, {59, page_off}, {70, "[Line:12]"}}),
       Row({{1, "Security: 65535 Time: 999 mins"}, {70, help}})},
      {"long texts are cut before the marks",
       [] {
         // 35 characters of name, 4 of " of " and 11 of location make 50. The rest of the location
         // and the speed are cut, which leaves column 51 blank before [EMSI] at 52.
         ExitInfo().SetCallerName(std::string(35, 'N'));
         ExitInfo().SetCallerLocation(std::string(25, 'L'));
         ExitInfo().SetEmsiSession(true);
       },
       Row({{1, std::string(35, 'N') + " of " + std::string(11, 'L')}, {52, "[EMSI]"}, {59, page_off}, {70, line}}),
       Row({{1, security}, {44, "[ANSI]"}, {70, help}})},
  };
  bbs.Write("PAGESTAT.RA", "2\r\n");
  for (const PageOneCase& row : cases) {
    SCOPED_TRACE(row.what);
    // The reset drops what SetUp or the case before put in place, so the settings are given again.
    // The chat colours are left out because no case here asks for a chat.
    test::ResetDoorUnits();
    Door().SystemDir = bbs.DosDirectory();
    ConfigImage().SetStatusLineForeground(14);
    ConfigImage().SetStatusLineBackground(1);
    ModemImage().SetErrorFreeText("ARQ");
    Door().NodeNumber = 3;
    FillCaller(ExitInfo());
    test::ActivateDoor(Caller::kAnsi, kStatusLineOffPage);
    // Runs last, so that neither the standard caller nor the activation overwrites what the case
    // changes, such as ANSI turned off.
    row.set();
    ExpectPage(1, row.top, row.bottom);
  }
}

TEST_F(StatusLineTest, TheChatRequestBlinksOnPageOneOnly) {
  ExitInfo().SetWantsChat(true);
  ShowStatusPage(1);
  // Position 56 counts from 0, so these are columns 57 to 68. The checks of columns 56 and 69
  // below show that the blinking colour does not spill over.
  EXPECT_EQ(ScreenRow(25).substr(56, 12), "[WANTS CHAT]");
  for (int column = 57; column <= 68; ++column) EXPECT_EQ(test::AttributeAt(column, 25), kChatFlag) << column;
  EXPECT_EQ(test::AttributeAt(56, 25), kStatus);
  EXPECT_EQ(test::AttributeAt(69, 25), kStatus);
  ShowStatusPage(2);
  EXPECT_EQ(ScreenRow(25).find("[WANTS CHAT]"), std::string::npos);
  EXPECT_EQ(CurrentAttribute(), 7) << "the door's colour is left alone";
}

TEST_F(StatusLineTest, ShowingTheShownPageNeedsTheForcedNumber) {
  ShowStatusPage(1);
  // WriteAt counts from 0 and ScreenRow from 1, so this lands on row 24, the upper status row.
  WriteAt(0, 23, "scribbled");
  ShowStatusPage(1);
  EXPECT_EQ(ScreenRow(24).substr(0, 9), "scribbled") << "1 with page 1 shown does nothing";
  ShowStatusPage(11);
  EXPECT_EQ(ScreenRow(24).substr(0, 9), "Jane Doe ") << "F1 redraws it";
  // Only 1 to 10 and their forced forms 11 to 20 name a page. Numbers on either side of that range
  // must leave the shown page as it is.
  for (const int nothing : {0, 21, 30, 255}) {
    ShowStatusPage(static_cast<uint8_t>(nothing));
    EXPECT_EQ(ExitInfo().StatusPage(), 1) << nothing;
  }
}

TEST_F(StatusLineTest, PageTenGivesTheDoorTheWholeScreen) {
  ShowStatusPage(3);
  EXPECT_EQ(platform::Screen().window(), (platform::Window{1, 1, 80, 23}));
  ShowStatusPage(10);
  EXPECT_EQ(platform::Screen().window(), (platform::Window{1, 1, 80, 25}));
  EXPECT_EQ(ScreenRow(24), std::string(80, ' '));
  EXPECT_EQ(test::AttributeAt(1, 24), 0x07);
  WriteAt(0, 24, "the door's own bottom row");
  // 20 is the forced form of page 10, but here even forcing draws nothing: once the status line is
  // off, both rows belong to the door and may hold its text.
  ShowStatusPage(20);
  EXPECT_EQ(ScreenRow(25).substr(0, 25), "the door's own bottom row") << "page 10 again leaves the rows";
}

TEST_F(StatusLineTest, TheCursorIsKeptOffTheStatusRows) {
  platform::LocalScreen& screen = platform::Screen();
  // Row 25 can be reached while the status line is off. Showing page 2 shrinks the window to 23
  // rows, so the cursor must move up to row 23 and keep its column.
  screen.GoTo(17, 25);
  ShowStatusPage(2);
  EXPECT_EQ(screen.AbsoluteColumn(), 17);
  EXPECT_EQ(screen.AbsoluteRow(), 23);
  // A cursor already within rows 1 to 23 must come through both changes of the window unmoved.
  screen.GoTo(5, 12);
  ShowStatusPage(10);
  ShowStatusPage(4);
  EXPECT_EQ(screen.AbsoluteColumn(), 5);
  EXPECT_EQ(screen.AbsoluteRow(), 12);
}

TEST_F(StatusLineTest, RedrawLeavesAPageNumberOutOfRangeAlone) {
  // Adding the forced offset of 10 in a single byte would wrap 250 to 4 and 255 to 9, which are
  // real pages, and 246 to 0. The stored number must stay, and the window must keep its 25 rows.
  for (const int page : {15, 246, 250, 255}) {
    ExitInfo().SetStatusPage(static_cast<uint8_t>(page));
    RedrawStatusPage();
    EXPECT_EQ(ExitInfo().StatusPage(), page);
    EXPECT_EQ(platform::Screen().window(), (platform::Window{1, 1, 80, 25}));
  }
  ExitInfo().SetStatusPage(0);  // as a drop file may have it: no status line
  RedrawStatusPage();
  EXPECT_EQ(ExitInfo().StatusPage(), 10);
}

struct AgeCase {
  const char* birth;
  int year, month, day;
  int age;
};

// Years have two digits. The age is the difference in years, less one before the birthday, plus
// 100 when negative: 12-31-70 on 30 December 1995 gives 25 - 1 = 24, 03-10-90 in June 2005 gives 5
// - 90 + 100 = 15, and 07-01-26 in March 2026 gives -1 + 100 = 99. A month or day out of range, or
// text that is no date, gives 0. A year of one digit counts: 95 - 7 = 88.
const AgeCase kAges[] = {
    {"12-31-70", 1995, 12, 30, 24}, {"12-31-70", 1995, 12, 31, 25}, {"06-15-80", 2026, 12, 22, 46},
    {"01-01-00", 2026, 1, 1, 26},   {"03-10-90", 2005, 6, 1, 15},   {"07-01-26", 2026, 3, 1, 99},
    {"02-01-26", 2026, 3, 1, 0},    {"13-01-70", 1995, 1, 1, 0},    {"00-01-70", 1995, 1, 1, 0},
    {"01-32-70", 1995, 1, 1, 0},    {"01-00-70", 1995, 1, 1, 0},    {"xx-yy-zz", 1995, 1, 1, 0},
    {"", 1995, 1, 1, 0},            {"01-01-7", 1995, 1, 1, 88},
};

TEST_F(StatusLineTest, TheCallersAgeInWholeYears) {
  for (const AgeCase& row : kAges) {
    SCOPED_TRACE(std::string(row.birth) + " on " + std::to_string(row.year) + "-" + std::to_string(row.month) + "-" +
                 std::to_string(row.day));
    ExitInfo().SetBirthDate(row.birth);
    // CallerAge takes today's date from the fake clock, so moving its start sets the day on which
    // the age is asked.
    fakes.clock.start.year = row.year;
    fakes.clock.start.month = row.month;
    fakes.clock.start.day = row.day;
    EXPECT_EQ(CallerAge(), row.age);
  }
}

TEST_F(StatusLineTest, PageSevenShowsTheMailerOfAnEmsiSession) {
  ExitInfo().SetEmsiSession(true);
  // The text is split at its last blank: the name goes on the upper row, the last word below as
  // the version. OneWord has no blank, so its version stays empty.
  ExitInfo().SetEmsiSoftware("Mailer 2.26");
  ExitInfo().SetEmsiRequests("XMA,FNC");
  ExpectPage(7, Row({{1, "EMSI software : Mailer "}}), Row({{1, "Version       : 2.26"}, {73, "XMA,FNC"}}));
  ExitInfo().SetEmsiSoftware("OneWord");
  ExpectPage(7, Row({{1, "EMSI software : OneWord"}}), Row({{1, "Version       : "}, {73, "XMA,FNC"}}));
  ExitInfo().SetEmsiSoftware("A Mailer With Words");
  // The requests end at column 79 whatever their length, so they start at 80 less the length: 73
  // for the 7 characters of XMA,FNC and 40 for these 40.
  ExitInfo().SetEmsiRequests(std::string(40, 'R'));
  ExpectPage(7, Row({{1, "EMSI software : A Mailer With "}}),
             Row({{1, "Version       : Words"}, {40, std::string(40, 'R')}}));
}

TEST_F(StatusLineTest, PageFourKeepsItsClockInPlace) {
  // 13 characters of label, 35 of name and 19 of the text after it make 67, so the row is cut just
  // before the clock at column 68 and the number of calls is not seen.
  ExitInfo().SetLastCaller(std::string(35, 'P'));
  ExitInfo().SetSystemCalls(123456789);
  ExitInfo().SetEventActive(1);
  ExitInfo().SetEventTime("03:30");
  ExitInfo().SetEventExitCode(99);
  // With an empty comment the Com: label goes too, along with the comma before it.
  ExitInfo().SetCallerComment("");
  ExpectPage(4, Row({{1, "Last Caller: " + std::string(35, 'P') + "    Total System Ca"}, {68, "[Time:12:00]"}}),
             Row({{1, "Next Event: 03:30, errlvl: 99"}}));
}

TEST_F(StatusLineTest, TheLiveFieldsAreRewrittenOnTheirPageOnly) {
  ShowStatusPage(1);
  ExitInfo().SetTimeLeft(7);
  ExitInfo().SetWantsChat(true);
  // A colour unlike the door's usual 7, to show that rewriting a field puts back whatever colour
  // was current.
  SetCurrentAttribute(0x4A);
  ShowStatusTimeLeft();
  // The field is padded to 10 columns, 23 to 32. Without the padding, "7 mins" written over "45
  // mins" would leave the old last letter behind.
  EXPECT_EQ(ScreenRow(25).substr(22, 10), "7 mins    ");
  EXPECT_EQ(test::AttributeAt(23, 25), kStatus);
  EXPECT_EQ(ScreenRow(25).substr(56, 12), "[WANTS CHAT]");
  EXPECT_EQ(test::AttributeAt(57, 25), kChatFlag);
  ExitInfo().SetWantsChat(false);
  ShowStatusTimeLeft();
  EXPECT_EQ(ScreenRow(25).substr(56, 12), std::string(12, ' ')) << "a withdrawn request is taken off";
  EXPECT_EQ(test::AttributeAt(57, 25), kStatus);
  EXPECT_EQ(CurrentAttribute(), 0x4A);

  // The clock's columns, 68 to 79, hold the line number on page 1, so a clock drawn there would
  // overwrite it.
  const std::string page_one = ScreenRow(24);
  ShowStatusClock();
  EXPECT_EQ(ScreenRow(24), page_one) << "no clock on page 1";
  ShowStatusPage(4);
  // 61 seconds carry the clock from 12:00 to 12:01. The row keeps the old time until
  // ShowStatusClock rewrites it.
  fakes.clock.AdvanceMilliseconds(61'000);
  const std::string page_four = ScreenRow(25);
  ShowStatusTimeLeft();
  EXPECT_EQ(ScreenRow(25), page_four) << "no time left on page 4";
  ShowStatusClock();
  EXPECT_EQ(ScreenRow(24).substr(67, 12), "[Time:12:01]");
  EXPECT_EQ(CurrentAttribute(), 0x4A);
}

}  // namespace
}  // namespace quelm
