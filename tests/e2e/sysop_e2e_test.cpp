// The sysop at the built door: a remote caller on a socket, the sysop's
// console on a pseudo-terminal driven with the keys an xterm sends. The
// status pages are checked on the local screen and, through an independent
// emulator, on the sysop's terminal; each hot key is checked by what the
// caller gets, what the door logs and the EXITINFO.BBS it hands back.
#include <ctime>
#include <gtest/gtest.h>

#include "door/core/exit_info.h"
#include "door/core/utilities.h"
#include "platform/cp437.h"
#include "support/caller.h"
#include "support/demo_bbs_run.h"
#include "support/door_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/wall_checks.h"
#include "tools/demo_bbs.h"

namespace quelm {
namespace {

using namespace std::chrono_literals;
using test::RemoteCaller;
using test::DoorProcess;
using test::ScreenDump;
using test::kScreenWait;
using test::kExitWait;
using test::LocalNow;
using namespace test::xterm;

constexpr uint8_t kStatusColour = 0x70;  // the demo BBS's: black on light grey

// A row of 80 columns with each text starting at its 1-based column.
std::string Row(const std::vector<std::pair<int, std::string>>& texts) {
  // Columns count from 1 and string offsets from 0, so "[Line: 1]" at column 70 is written at
  // offset 69 and fills columns 70 to 78. Each text replaces as many blanks as it is long, which
  // keeps the row at 80 characters. A text running past column 80 would lengthen the row instead,
  // and a column of 0 would make replace throw.
  std::string row(80, ' ');
  for (const auto& [column, text] : texts) row.replace(static_cast<size_t>(column - 1), text.size(), text);
  return row;
}

// The demo caller was born on 15 June 1980.
int DemoCallerAge() {
  const std::tm today = LocalNow();
  // tm_mon counts from 0 and tm_year from 1900. On 14 June 2026 the birthday is still ahead, so
  // the age is 126 + 1900 - 1980 - 1 = 45; a day later it is 46.
  const bool birthday_reached = today.tm_mon + 1 > 6 || (today.tm_mon + 1 == 6 && today.tm_mday >= 15);
  return today.tm_year + 1900 - 1980 - (birthday_reached ? 0 : 1);
}

// Each test starts with the door running, the caller connected and the wall's menu on the local
// screen. Keys then go in at the sysop's console or from the caller, and the log and the returned
// record are looked at after the door has exited.
class SysopRunTest : public test::DemoBbsRun {
 protected:
  void SetUp() override {
    DemoBbsRun::SetUp();
    options_.remote = true;
    options_.terminal = DemoTerminal::kAnsi;
    // A fatal assertion inside a helper returns from that helper alone; the wrapper makes SetUp
    // stop as well, so no door is started on a BBS that was not made.
    ASSERT_NO_FATAL_FAILURE(MakeBbs());
    // Paging on whatever the hour, so page 1 reads the same at any time.
    bbs_.Write("PageStat.RA", "3\r\n");
    caller_ = RemoteCaller::OnSocketPair();
    door_ = StartFor(*caller_, Run(Environment("fd:3")));
    // Waiting for the menu here lets the tests send sysop keys at once, without racing the door's
    // start.
    ASSERT_NO_FATAL_FAILURE(WaitForScreen(
        [](const ScreenDump& d) { return d.RowText(22).find("EXIT") != std::string::npos; }, "the wall's menu"));
  }

  void WaitForScreen(const std::function<bool(const ScreenDump&)>& wanted, const std::string& what) {
    DemoBbsRun::WaitForScreen(*door_, *caller_, wanted, what);
  }

  // Presses the key at the console and waits until the status rows read
  // as given, on the local screen and on the sysop's terminal alike.
  void ExpectStatusRows(std::string_view keys, const std::string& top, const std::string& bottom) {
    door_->TypeOnConsole(keys);
    // Declared outside the lambda so that the last dump outlives the wait and the assertions below
    // can report what was really on the screen.
    std::optional<ScreenDump> dump;
    const bool shown = caller_->WaitUntil(*door_, [&] {
      // Both rows and the terminal are judged against one and the same dump; a screen caught half
      // drawn just means another round of waiting.
      dump = door_->Dump();
      return dump && dump->RowText(24) == top && dump->RowText(25) == bottom &&
             test::CallerShowsScreen(door_->console_screen(), *dump, 25);
    }, kScreenWait);
    // The wait can fail for several reasons, so they are taken apart in order: no dump at all,
    // which must be ruled out before it is dereferenced, then a wrong row, and last a terminal
    // that differs from the local screen.
    ASSERT_TRUE(dump) << "no screen dump";
    ASSERT_EQ(dump->RowText(24), top) << ScreenText(dump);
    ASSERT_EQ(dump->RowText(25), bottom) << ScreenText(dump);
    EXPECT_TRUE(shown) << test::CallerShowsScreen(door_->console_screen(), *dump, 25);
    // Equal text says nothing about colour, so each cell of both rows is checked, blanks included.
    // ASSERT stops at the first wrong column, which the message gives.
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(dump->At(column, 24).attribute, kStatusColour) << column;
      ASSERT_EQ(dump->At(column, 25).attribute, kStatusColour) << column;
    }
  }

  // Looks for a part of the row only, for rows whose remaining text does not matter to the test or
  // cannot be known beforehand.
  void WaitForRowText(int row, const std::string& text, const std::string& what) {
    WaitForScreen([&](const ScreenDump& d) { return d.RowText(row).find(text) != std::string::npos; }, what);
  }

  // The caller leaves the wall (EXIT is chosen from the start).
  void CallerLeaves() {
    caller_->Send("\r");
    // The wait for the exit is also what makes it right to call WrittenBack() next: the tests read
    // the record once the door has ended.
    EXPECT_EQ(caller_->WaitForExit(*door_, kExitWait), 0);
  }

  ExitInfoRecord WrittenBack() const {
    ExitInfoRecord record;
    const std::string bytes = bbs_.Read("EXITINFO.BBS");
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions cannot be used in a
    // function that returns a value. The copy below is therefore bounded by the shorter of the two
    // sizes, so a file of the wrong length fails the test without overrunning the record.
    EXPECT_EQ(bytes.size(), ExitInfoRecord::kSize);
    std::copy_n(bytes.begin(), std::min(bytes.size(), ExitInfoRecord::kSize), record.bytes().begin());
    return record;
  }
  // A log that does not exist reads as empty, so a search for a message fails as an ordinary
  // expectation.
  std::string Log() const { return bbs_.Exists("RA.LOG") ? bbs_.Read("RA.LOG") : ""; }

  // Members are destroyed in reverse order, so the door process goes before the caller it was
  // started for; keep caller_ declared first.
  std::unique_ptr<RemoteCaller> caller_;
  std::unique_ptr<DoorProcess> door_;
};

TEST_F(SysopRunTest, FunctionKeysShowEachPageOnTheSysopsTerminal) {
  // Page 1 is expected twice, at the start and again after F1, and both times with 60 minutes. The
  // walk through the pages therefore has to finish before a session minute is taken off.
  const std::string page_one_top =
      Row({{1, "Demo Caller of Springfield at 38400 bps"}, {59, "[PAGE ON]"}, {70, "[Line: 1]"}});
  const std::string page_one_bottom = Row({{1, "Security: 20    Time: 60 mins"}, {44, "[ANSI]"}, {70, "[F9]=Help"}});
  // No keys are sent here: page 1 has to be up without the sysop asking for it.
  ExpectStatusRows("", page_one_top, page_one_bottom);
  ExpectStatusRows(kF2,
                   Row({{1, "Voice#: 555-0199"}, {23, "Last Call    : 21:30 on 21-Dec-26  First Call : 01-Jan-26"}}),
                   Row({{1, "Data #: 555-0100"},
                        {23, "Times Called : 42"},
                        {48, "Age : " + std::to_string(DemoCallerAge())},
                        {59, "Birthdate : 15-Jun-80"}}));
  ExpectStatusRows(kF3, Row({{1, "UpLoads: 0k, 0 files"}, {33, "Downloads: 0k, 0 files"}}),
                   Row({{1, "Flags: (A):--------  (B):--------  (C):--------  (D):--------"}}));
  door_->TypeOnConsole(kF4);
  WaitForRowText(24, "Total System Calls", "page 4");
  // The time of day cannot be known beforehand, so it is read off the screen and only its shape is
  // checked. Offset 67 is column 68, and the 12 characters are "[Time:", five for the time and
  // "]". The next check puts it back at column 68 to compare the whole row.
  const std::string clock = door_->Dump()->RowText(24).substr(67, 12);
  ASSERT_TRUE(clock.starts_with("[Time:") && clock.ends_with("]")) << clock;
  ExpectStatusRows("", Row({{1, "Last Caller: Previous Caller    Total System Calls : 1234"}, {68, clock}}),
                   Row({{1, "Next Event: none, errlvl: 0, Com: A caller of the demo BBS"}}));
  ExpectStatusRows(kF5, Row({{1, "Msgs posted    : 7"}, {30, "Highread : 0"}, {59, "English"}, {68, "Group : 0"}}),
                   Row({{1, "Netmail credit : 0"}, {30, "Handle   : Demo"}}));
  // In code page 437 the bytes 0x18 and 0x19 are the up and down arrows. A hex escape takes in
  // every hex digit that follows, so the dash after each is what ends it.
  ExpectStatusRows(kF9, Row({{1, "ALT: [C]hat [E]dit [J]Dos shell [H]angup [L]ockOut [N]extOn [Q]uit to BBS"}}),
                   Row({{1, "     [S]ecurity [O]verride Paging  \x18-Inc Time \x19-Dec Time  [F1]-[F7]=Extra Stats"}}));
  ExpectStatusRows(kF1, page_one_top, page_one_bottom);

  door_->TypeOnConsole(kF10);
  // Attribute 7, light grey on black, tells a removed status line from a status bar that is merely
  // empty, which would still be 0x70.
  WaitForScreen([](const ScreenDump& d) { return d.RowText(24) == std::string(80, ' ') && d.At(1, 24).attribute == 7; },
                "no status line");
  ASSERT_TRUE(caller_->WaitUntil(
      *door_, [&] { return test::CallerShowsScreen(door_->console_screen(), *door_->Dump(), 25); }, kScreenWait));
  // F3 has to bring the status line back after F10, and it leaves page 3 as the one the record
  // must hold at the end.
  door_->TypeOnConsole(kF3);
  WaitForRowText(24, "UpLoads: 0k", "page 3 again");
  door_->TypeOnConsole(kAltQ);
  EXPECT_EQ(caller_->WaitForExit(*door_, kExitWait), 0);
  EXPECT_TRUE(caller_->line_closed());
  const ExitInfoRecord record = WrittenBack();
  EXPECT_EQ(record.StatusPage(), 3) << "the sysop's page goes back to the BBS";
  EXPECT_EQ(record.TimeLeft(), 60);
  EXPECT_EQ(record.SecurityLevel(), 20);
}

TEST_F(SysopRunTest, UpAndDownGiveAndTakeMinutes) {
  // Starting from page 3 shows that the Up key itself switches to page 1; without this step page 1
  // would already be there.
  door_->TypeOnConsole(kF3);
  WaitForRowText(24, "UpLoads", "page 3");
  door_->TypeOnConsole(kUp);
  WaitForRowText(25, "Time: 61 mins", "a minute more, on page 1");
  // Two presses in one go from 61 minutes: both must count to reach 59, one below the 60 at the
  // start.
  door_->TypeOnConsole(std::string(kDown) + std::string(kDown));
  WaitForRowText(25, "Time: 59 mins", "two minutes less");
  CallerLeaves();
  const ExitInfoRecord record = WrittenBack();
  // A minute of the session itself may have passed on a slow machine.
  EXPECT_LE(record.TimeLeft(), 59);
  // The minute taken by the sysop is booked as used, 59 + 1 = 60. A session minute passing moves
  // one more across, 58 + 2, so the sum holds on a slow machine too.
  EXPECT_EQ(record.TimeLeft() + record.MinutesUsedToday(), 60);
  EXPECT_EQ(record.StatusPage(), 1);
}

TEST_F(SysopRunTest, ChangeSecurityGivesTheLimitsOfTheNewLevel) {
  door_->TypeOnConsole(kAltS);
  WaitForRowText(24, "Enter new security: 20_", "the security prompt");
  // The first digit replaces the 20 offered in the prompt, and the backspace takes off the last
  // zero: 1000 becomes 100 before Enter.
  door_->TypeOnConsole("1000\b\r");
  WaitForRowText(25, "Security: 100   Time: 120 mins", "the new level and its time");
  CallerLeaves();
  const ExitInfoRecord record = WrittenBack();
  EXPECT_EQ(record.SecurityLevel(), 100);
  // One below the 120 just shown, to allow for a session minute passing before the caller leaves.
  EXPECT_GE(record.TimeLeft(), 119);
  EXPECT_EQ(record.DownloadLimitK(), 2200) << "the limit at 38400 bits per second";
}

TEST_F(SysopRunTest, PagingIsOverriddenWithAltO) {
  door_->TypeOnConsole(kAltO);
  WaitForRowText(24, "Paging options: Paging Hours/Off/oN. (H/O/N)", "the paging prompt");
  door_->TypeOnConsole("o");
  WaitForRowText(24, "[PAGE OFF]", "paging off");
  // The file is read with no wait of its own, so the door must have written it by the time the
  // status row shows the new state.
  EXPECT_EQ(bbs_.Read("PageStat.RA"), "2\r\n");
  // Alt-O and its answer are sent together, so the prompt must also take a key that is already
  // waiting.
  door_->TypeOnConsole(std::string(kAltO) + "n");
  WaitForRowText(24, "[PAGE ON]", "paging on");
  EXPECT_EQ(bbs_.Read("PageStat.RA"), "3\r\n");
  CallerLeaves();
  EXPECT_EQ(WrittenBack().SecurityLevel(), 20);
}

TEST_F(SysopRunTest, LockOutShowsTheMessageTakesEverythingAndHangsUp) {
  door_->TypeOnConsole(kAltL);
  EXPECT_EQ(caller_->WaitForExit(*door_, kExitWait), 0);
  EXPECT_TRUE(caller_->line_closed());
  EXPECT_NE(caller_->received().find("Sorry, but your access to this system has been suspended by the sysop.\r\n"),
            std::string::npos);
  EXPECT_NE(Log().find("User disconnected after lockout message.\r\n"), std::string::npos) << Log();
  const ExitInfoRecord record = WrittenBack();
  EXPECT_EQ(record.SecurityLevel(), 0);
  EXPECT_EQ(record.TimeLeft(), 0);
  // The 60 minutes the caller had left are all counted as used, which keeps the sum at 60. A
  // session minute passing first would not change these figures.
  EXPECT_EQ(record.MinutesUsedToday(), 60);
}

TEST_F(SysopRunTest, HangUpDropsTheLine) {
  door_->TypeOnConsole(kAltH);
  EXPECT_EQ(caller_->WaitForExit(*door_, kExitWait), 0);
  EXPECT_TRUE(caller_->line_closed());
  // Unlike a lockout, a hang-up is logged as a lost carrier and leaves the caller's security level
  // and remaining time alone, give or take one session minute.
  EXPECT_NE(Log().find("Carrier lost.\r\n"), std::string::npos) << Log();
  const ExitInfoRecord record = WrittenBack();
  EXPECT_EQ(record.SecurityLevel(), 20);
  EXPECT_GE(record.TimeLeft(), 59);
}

}  // namespace
}  // namespace quelm
