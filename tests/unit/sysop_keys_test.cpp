// The sysop's hot keys, pressed on the local keyboard and dispatched by the
// key poll: what the caller and the local screen get, what is stored, how
// the session ends, and which keys still reach the application.
#include "door/supervision/sysop_keys.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/language.h"
#include "door/core/ra_config.h"
#include "door/core/utilities.h"
#include "door/supervision/session_clock.h"
#include "door/supervision/status_line.h"
#include "door/terminal/key_input.h"
#include "door/terminal/output_device.h"
#include "door/terminal/stop_keys.h"
#include "platform/child_programs.h"
#include "platform/runtime.h"
#include "support/door_fixture.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

using namespace std::string_literals;
using test::Caller;
using test::ScreenRow;

constexpr uint8_t kStatus = 0x70;  // the status colour with no CONFIG.RA read: black on light grey
constexpr std::string_view kLockedOut = "Sorry, but your access to this system has been suspended by the sysop.";
constexpr std::string_view kTimeLimit = "Sorry, daily time limit exceeded -- call back tomorrow.";

// The fake clock, and the sysop at the keyboard: whenever the door waits
// with no key left, the next step runs (it looks at the screen and types).
// A door that waits on with nothing left to do gets ESC, and the test fails.
class SysopAtKeyboard final : public platform::Clock {
 public:
  SysopAtKeyboard(test::FakeClock& base, test::FakeConsole& console) : base_(base), console_(console) {}
  int64_t MonotonicNanoseconds() override { return base_.MonotonicNanoseconds(); }
  platform::DateTime Now() override { return base_.Now(); }
  // The fake clock serves the wait first, then at most one step runs, and only when no key is
  // queued. Each step therefore sees the screen as the door left it after using up the previous
  // step's keys, and a test can script a dialogue one answer at a time.
  void WaitUntil(int64_t deadline, std::span<const int> descriptors) override {
    base_.WaitUntil(deadline, descriptors);
    if (!console_.keys.empty()) return;
    if (!steps.empty()) {
      // The step is moved out and taken off the queue before it is called, so a test that finds
      // steps empty knows that the last one was started.
      const std::function<void()> step = std::move(steps.front());
      steps.pop_front();
      step();
    } else if (++idle_waits > kIdleWaitBudget) {
      // ADD_FAILURE records the failure without stopping the test, so the ESC is what lets a
      // waiting prompt finish instead of hanging the run. Only this branch sets the count back to
      // zero: idle waits add up over the whole test, whatever was typed in between.
      ADD_FAILURE() << "the door waits for keys nobody types";
      console_.Type("\x1b");
      idle_waits = 0;
    }
  }
  std::deque<std::function<void()>> steps;

 private:
  // Far more than any delay of the door in these tests waits.
  static constexpr int kIdleWaitBudget = 10000;
  test::FakeClock& base_;
  test::FakeConsole& console_;
  int idle_waits = 0;
};

class SysopKeysTest : public test::DoorTest {
 protected:
  // The base fixture is set up first, and this fixture's clock is then installed, so that waits
  // run the scripted steps. The values stored here are the ones the tests calculate from: level
  // 100, 30 minutes left, 10 used.
  void SetUp() override {
    DoorTest::SetUp();
    platform::InstallClock(&sysop);
    Door().WorkDir = bbs.DosDirectory();
    Door().SystemDir = bbs.DosDirectory();
    // Log() reads RA.LOG out of the same temporary directory, so this path and that name have to
    // stay in step.
    ConfigImage().SetLogFile(bbs.DosDirectory() + "RA.LOG");
    ConfigImage().SetStatusLineBackground(7);
    ExitInfo().SetCallerName("Jane Doe");
    ExitInfo().SetBaudRate(38400);
    ExitInfo().SetSecurityLevel(100);
    ExitInfo().SetTimeLeft(30);
    ExitInfo().SetMinutesUsedToday(10);
    test::ActivateDoor(Caller::kAnsi, 10);
    ShowStatusPage(1);
    InstallDefaultSysopKeys();
    InstallSessionEventHooks();
    SessionTick();
  }
  void TearDown() override {
    // The plain fake clock goes back in because sysop is a member of this fixture; left installed,
    // the pointer would outlive the object it points to.
    platform::InstallClock(&fakes.clock);
    DoorTest::TearDown();
  }

  // Presses the key on the local keyboard, then types the keys after it,
  // and runs the poll that reads it; the exit code when the session ended.
  std::optional<int> Press(uint8_t scan_code, std::string_view then = "") {
    fakes.console.Press(scan_code);
    fakes.console.Type(then);
    return Poll();
  }
  // One poll; the exit code when the session ended.
  static std::optional<int> Poll() {
    try {
      PollKeys();
    } catch (const platform::ProgramEnd& end) {
      return end.exit_code;
    }
    return std::nullopt;
  }
  // Every key the application can read now.
  std::string KeysForTheApplication() {
    std::string keys;
    while (PollKeys()) keys.push_back(static_cast<char>(GetKey()));
    return keys;
  }
  // A log that was not created and an empty one both give "", so a test comparing with "" accepts
  // either.
  std::string Log() const { return bbs.Exists("RA.LOG") ? bbs.Read("RA.LOG") : ""; }
  // LIMITS.RA with 80-byte records of level, minutes a day and download limits.
  void WriteLimits() {
    std::string file;
    for (const auto& [level, minutes] : {std::pair{10, 30}, {50, 60}, {100, 90}, {1000, 500}}) {
      LimitsRecord record;
      record.SetLevel(static_cast<uint16_t>(level));
      record.SetTimeLimit(static_cast<uint16_t>(minutes));
      record.SetDownloadLimit(38400, static_cast<uint16_t>(level * 2));
      file.append(reinterpret_cast<const char*>(record.bytes().data()), LimitsRecord::kSize);
    }
    bbs.Write("LIMITS.RA", file);
  }

  test::TempDir bbs;
  SysopAtKeyboard sysop{fakes.clock, fakes.console};
};

TEST_F(SysopKeysTest, KeysWithoutASlotReachTheApplication) {
  for (const uint8_t scan : {hot_key::kAltC, hot_key::kAltE, scan_code::kLeft, scan_code::kPgUp}) {
    SCOPED_TRACE(int{scan});
    EXPECT_EQ(Press(scan), std::nullopt);
    // The s suffix matters: a plain "\0" would turn into an empty string, and the leading NUL that
    // marks an extended key would be lost from the expected text.
    EXPECT_EQ(KeysForTheApplication(), "\0"s + static_cast<char>(scan));
  }
  // Up has a slot for the local keyboard, yet the same key sent by the caller as an ANSI sequence
  // has to pass through. H and P are the scan codes 0x48 and 0x50 that Up and Down carry after the
  // NUL.
  fakes.line.Receive("\x1b[A\x1b[B");
  EXPECT_EQ(KeysForTheApplication(), "\0H\0P"s) << "the caller's Up and Down are keys, not the sysop's";
}

// Starting from page 3 makes the switch to page 1 visible. The minute moves in both counters, 30
// to 31 left and 10 to 9 used, so their sum stays at 40.
TEST_F(SysopKeysTest, UpGivesAMinuteAndShowsPageOne) {
  ShowStatusPage(3);
  EXPECT_EQ(Press(scan_code::kUp), std::nullopt);
  EXPECT_EQ(ExitInfo().TimeLeft(), 31);
  EXPECT_EQ(ExitInfo().MinutesUsedToday(), 9);
  EXPECT_EQ(ExitInfo().StatusPage(), 1);
  EXPECT_EQ(ScreenRow(25).substr(0, 31), "Security: 100   Time: 31 mins  ");
  EXPECT_EQ(KeysForTheApplication(), "");
  EXPECT_EQ(fakes.line.TakeSent(), "");
}

struct DownCase {
  uint16_t time_left;
  std::optional<int> exit_code;
  std::string caller_sees;
};

// The three rows stand for plenty of time, a warning and the end: 30 becomes 29 in silence, 3
// becomes 2 with a warning to the caller, and 1 becomes 0, which sends the limit text and ends the
// door with code 0.
TEST_F(SysopKeysTest, DownTakesAMinuteAtOnce) {
  const DownCase cases[] = {
      {30, std::nullopt, ""},
      {3, std::nullopt, "WARNING -- Time remaining: 2 minutes!\a\r\n"},
      {1, 0, std::string(kTimeLimit) + "\r\n"},
  };
  for (const DownCase& row : cases) {
    SCOPED_TRACE(row.time_left);
    ExitInfo().SetTimeLeft(row.time_left);
    ExitInfo().SetMinutesUsedToday(10);
    ShowStatusPage(2);
    // Throws away what is still in the sent buffer, so the comparison below sees just the bytes
    // this key press caused.
    fakes.line.TakeSent();
    EXPECT_EQ(Press(scan_code::kDown), row.exit_code);
    EXPECT_EQ(ExitInfo().TimeLeft(), row.time_left - 1);
    EXPECT_EQ(ExitInfo().MinutesUsedToday(), 11);
    EXPECT_EQ(ExitInfo().StatusPage(), 1);
    EXPECT_EQ(fakes.line.TakeSent(), row.caller_sees);
    EXPECT_EQ(KeysForTheApplication(), "");
  }
}

struct SecurityCase {
  std::string keys;
  uint16_t level;
  uint16_t time_left;  // the new level's minutes less the 10 used today
};

// Each row starts again from level 100 and 30 minutes, with 10 minutes used as stored in SetUp.
// For "\b5\r" the backspace turns 100 into 10, the 5 makes it 105, and the record for 100 gives 90
// - 10 = 80 minutes. For "65536\r" the last digit would pass 65535 and is dropped, so 6553 remains
// and the record for 1000 gives 500 - 10 = 490.
TEST_F(SysopKeysTest, ChangeSecurityTakesTheTypedLevelWithItsLimits) {
  WriteLimits();
  const SecurityCase cases[] = {
      {"12\r", 12, 20},          // typing replaces the old level
      {"\b5\r", 105, 80},        // backspace works on it
      {"\r", 100, 80},           // Enter keeps the level and applies its limits
      {"\x1b", 100, 30},         // ESC changes nothing
      {"55\x1b", 100, 30},
      {"65535\r", 65535, 490},
      {"65536\r", 6553, 490},    // a digit past 65535 is ignored
      {"99999\r", 9999, 490},
      {"\b\b\b\b\r", 0, 1},      // no record fits level 0: one minute
      {"x1y\t2\r", 12, 20},      // other keys are ignored
  };
  for (const SecurityCase& row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.keys));
    ExitInfo().SetSecurityLevel(100);
    ExitInfo().SetTimeLeft(30);
    fakes.console.Press(hot_key::kAltS);
    fakes.console.Type(row.keys);
    // An extended key takes two entries in the queue, 0 and its scan code. Position 3 is thus
    // behind Alt-S and the x, which puts F1 in the middle of the typing; the prompt must skip both
    // of its entries.
    if (row.keys == "x1y\t2\r") fakes.console.keys.insert(fakes.console.keys.begin() + 3, {0, 59});  // an F1
    EXPECT_EQ(Poll(), std::nullopt);
    EXPECT_EQ(ExitInfo().SecurityLevel(), row.level);
    EXPECT_EQ(ExitInfo().TimeLeft(), row.time_left);
    EXPECT_EQ(ScreenRow(25).substr(0, 16), "Security: " + PadRightSpaces(NumberText(row.level), 5) + " ");
    // An empty queue shows that the prompt consumed its whole input, with nothing left over to
    // reach the application or the next row.
    EXPECT_TRUE(fakes.console.keys.empty());
  }
  EXPECT_EQ(ExitInfo().StatusPage(), 1);
  EXPECT_EQ(CurrentAttribute(), 7);
  EXPECT_EQ(fakes.line.TakeSent(), "") << "the prompt is the sysop's alone";
}

TEST_F(SysopKeysTest, ChangeSecurityShowsTheLevelAsItIsTyped) {
  std::vector<std::string> shown;
  const auto look_and_type = [&](std::string keys) {
    // The inner function runs long after look_and_type has returned, so it holds its own copy of
    // keys; shown belongs to the test body and can be held by reference.
    return [&, keys] {
      shown.push_back(ScreenRow(24));
      EXPECT_EQ(ScreenRow(25), std::string(80, ' '));
      EXPECT_EQ(test::AttributeAt(1, 24), kStatus);
      fakes.console.Type(keys);
    };
  };
  // Four waits give four pictures. The first shows the old level, the 6 then replaces it, and 553
  // extends it to 6553. The next 6 would make 65536 and changes nothing, so the last two pictures
  // are equal, and ESC leaves the stored level at 100.
  sysop.steps = {look_and_type("6"), look_and_type("553"), look_and_type("6"), look_and_type("\x1b")};
  EXPECT_EQ(Press(hot_key::kAltS), std::nullopt);
  const auto row = [](const std::string& text) { return PadRightSpaces(text, 80); };
  EXPECT_EQ(shown, (std::vector<std::string>{row("Enter new security: 100_"), row("Enter new security: 6_"),
                                              row("Enter new security: 6553_"), row("Enter new security: 6553_")}));
  EXPECT_EQ(ExitInfo().SecurityLevel(), 100);
}

// On page 10 rows 24 and 25 belong to the door, so a prompt that borrows them has to restore their
// text, both after ESC and after a level was accepted. WriteAt counts columns and rows from 0
// while ScreenRow counts from 1, hence 23 here and 24 below.
TEST_F(SysopKeysTest, PromptsWithoutAStatusLineGiveTheDoorItsRowsBack) {
  ShowStatusPage(10);
  WriteAt(0, 23, "the door's row 24");
  WriteAt(0, 24, "the door's row 25");
  for (const std::string& keys : {"\x1b"s, "7\r"s}) {
    EXPECT_EQ(Press(hot_key::kAltS, keys), std::nullopt);
    EXPECT_EQ(Press(hot_key::kAltO, "\x1b"), std::nullopt);
    EXPECT_EQ(ScreenRow(24).substr(0, 17), "the door's row 24");
    EXPECT_EQ(ScreenRow(25).substr(0, 17), "the door's row 25");
    EXPECT_EQ(ExitInfo().StatusPage(), 10);
  }
  EXPECT_EQ(ExitInfo().SecurityLevel(), 7);
}

// The letter picks the digit stored in PageStat.RA: H gives 1, O gives 2 and N gives 3, in either
// case. The x in "xO" is not one of the choices, so the prompt keeps waiting and takes the O.
TEST_F(SysopKeysTest, PagingOptionsStoreTheChosenState) {
  const std::pair<std::string, std::string> cases[] = {{"n", "3\r\n"}, {"xO", "2\r\n"}, {"h", "1\r\n"}, {"N", "3\r\n"}};
  for (const auto& [keys, file] : cases) {
    SCOPED_TRACE(keys);
    sysop.steps = {[&, keys = keys] {
      EXPECT_EQ(ScreenRow(24), PadRightSpaces("Paging options: Paging Hours/Off/oN. (H/O/N)", 80));
      EXPECT_EQ(ScreenRow(25), std::string(80, ' '));
      EXPECT_EQ(test::AttributeAt(80, 25), kStatus);
      fakes.console.Type(keys);
    }};
    EXPECT_EQ(Press(hot_key::kAltO), std::nullopt);
    // The screen checks sit inside the step, so this proves that the prompt really waited and that
    // they were run.
    EXPECT_TRUE(sysop.steps.empty());
    EXPECT_EQ(bbs.Read("PageStat.RA"), file);
    // State 2 alone shows as off; state 1, paging by hours, appears as on in this test.
    EXPECT_EQ(ScreenRow(24).substr(58, 11), file == "2\r\n" ? "[PAGE OFF] " : "[PAGE ON]  ");
  }
  EXPECT_EQ(Press(hot_key::kAltO, "\x1b"), std::nullopt);
  EXPECT_EQ(bbs.Read("PageStat.RA"), "3\r\n") << "ESC leaves the state";
  EXPECT_EQ(CurrentAttribute(), 7);
}

// The caller's n is on the line before the prompt opens. If the prompt read it, the file would
// hold 3 for "on"; the sysop's o gives 2 instead, and both of the caller's keys are still there
// afterwards.
TEST_F(SysopKeysTest, PromptsReadTheLocalKeyboardOnly) {
  fakes.line.Receive("n\r");
  sysop.steps = {[&] { fakes.console.Type("o"); }};
  EXPECT_EQ(Press(hot_key::kAltO), std::nullopt);
  EXPECT_EQ(bbs.Read("PageStat.RA"), "2\r\n");
  EXPECT_EQ(KeysForTheApplication(), "n\r") << "the caller's keys wait for the application";
}

// A prompt that waits for the sysop's key draws the sysop's screen while it
// waits; what the door sent the caller is on the line before that, so a
// slow terminal at the console never holds the caller's bytes back.
TEST_F(SysopKeysTest, APromptDrawsTheSysopsScreenAfterTheCallersBytesAreOnTheLine) {
  std::vector<size_t> unflushed_at_present;
  fakes.console.on_present = [&] { unflushed_at_present.push_back(fakes.line.unflushed); };
  // Gives the door output that is still to be sent when Alt-O arrives; without it the unflushed
  // count could be zero whatever the order of drawing and flushing.
  Write("for the caller");
  sysop.steps = {[&] { fakes.console.Type("n"); }};
  EXPECT_EQ(Press(hot_key::kAltO), std::nullopt);
  EXPECT_EQ(bbs.Read("PageStat.RA"), "3\r\n");
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(unflushed_at_present.empty()) << "the prompt drew the sysop's screen";
  for (const size_t unflushed : unflushed_at_present) EXPECT_EQ(unflushed, 0u);
}

TEST_F(SysopKeysTest, SysopNextIsSwitchedAndShownOnPageOne) {
  ShowStatusPage(5);
  EXPECT_EQ(Press(hot_key::kAltN), std::nullopt);
  EXPECT_TRUE(ExitInfo().SysopNextOn());
  EXPECT_EQ(ExitInfo().StatusPage(), 1);
  EXPECT_EQ(ScreenRow(25).substr(38, 4), "[SN]");
  EXPECT_EQ(Press(hot_key::kAltN), std::nullopt);
  // Reads the raw byte, because the test is about the exact value stored when the flag is switched
  // off.
  EXPECT_EQ(ExitInfo().U8(ExitInfoRecord::kSysopNextOn.offset), 0);
  EXPECT_EQ(ScreenRow(25).substr(38, 4), "    ");
  // 5 is neither of the values a plain switch would leave behind. The key has to treat it as on
  // and store 0, rather than flip bits or compare with 1.
  ExitInfo().SetU8(ExitInfoRecord::kSysopNextOn.offset, 5);
  EXPECT_EQ(Press(hot_key::kAltN), std::nullopt);
  EXPECT_EQ(ExitInfo().U8(ExitInfoRecord::kSysopNextOn.offset), 0) << "any other value counts as set";
}

TEST_F(SysopKeysTest, LineNoiseSends51HarmlessCharacters) {
  const std::string rejected("\x01\x06\x0b\x0c\x11\x13\x16\x17\x18\x19\x1a`", 12);
  // One burst could miss a rejected character by luck; fifty bursts of 51 characters look at 2550.
  for (int run = 0; run < 50; ++run) {
    EXPECT_EQ(Press(hot_key::kAltG), std::nullopt);
    const std::string noise = fakes.line.TakeSent();
    ASSERT_EQ(noise.size(), 51u) << ::testing::PrintToString(noise);
    EXPECT_EQ(noise.find_first_of(rejected), std::string::npos) << ::testing::PrintToString(noise);
  }
}

// Unlike a hang-up, quitting leaves DTR up and the log empty, so the caller's connection is still
// there once the door has ended.
TEST_F(SysopKeysTest, QuitEndsTheDoorAtOnce) {
  EXPECT_EQ(Press(hot_key::kAltQ), 0);
  EXPECT_FALSE(fakes.line.dtr_dropped);
  EXPECT_EQ(Log(), "");
}

// Two ways to the same exit code: with a caller on the line, dropping DTR loses the carrier, and
// that loss is logged and ends the door within the same poll. A local session has no carrier to
// lose, so the key must end it without that help.
TEST_F(SysopKeysTest, HangUpDropsTheLineAndTheCarrierEndsTheDoor) {
  EXPECT_EQ(Press(hot_key::kAltH), 0) << "the carrier is seen gone at once, not at the next wake-up";
  EXPECT_TRUE(fakes.line.dtr_dropped);
  EXPECT_NE(Log().find("Carrier lost.\r\n"), std::string::npos) << Log();

  test::ActivateDoor(Caller::kLocal, 1);
  EXPECT_EQ(Press(hot_key::kAltH), 0) << "a local session ends at once";
}

struct LockOutCase {
  const char* what;
  // 0 says the file was shown and 1 that there was none; with 1, or with no display at all, the
  // built-in lockout text is sent instead.
  std::optional<uint8_t> display_result;  // none: no text-file display installed
  bool prompt_shown;
};

// Each pass ends the session, so the next one activates the door again and sets the line, the time
// and the log back by hand. The 30 minutes left are moved to the 10 used, which makes 40 used and
// 0 left.
TEST_F(SysopKeysTest, LockOutTakesSecurityAndTimeAndHangsUp) {
  const LockOutCase cases[] = {
      {"no text-file display", std::nullopt, true},
      {"no lockout file", 1, true},
      {"the lockout file shown", 0, false},
  };
  for (const LockOutCase& row : cases) {
    SCOPED_TRACE(row.what);
    test::ActivateDoor(Caller::kAnsi, 1);
    ExitInfo().SetSecurityLevel(100);
    ExitInfo().SetTimeLeft(30);
    ExitInfo().SetMinutesUsedToday(10);
    fakes.line.purges = 0;
    fakes.line.dtr_dropped = false;
    fakes.line.carrier = true;
    fakes.line.sent.clear();
    // Stop keys are set beforehand so that the empty middle part of "LockOut||no paging" means
    // something: the caller must not be able to cut the lockout text short.
    StopKeys() = "sS";
    std::vector<std::string> shown;
    if (row.display_result) {
      SetTextFileDisplay([&shown, &row](std::string_view name, std::string_view stop_keys, bool paging) {
        shown.push_back(std::string(name) + "|" + std::string(stop_keys) + "|" + (paging ? "paging" : "no paging"));
        return *row.display_result;
      });
    } else {
      SetTextFileDisplay(nullptr);
    }
    // Emptied for each row, or the disconnect line of an earlier row would satisfy the log check
    // at the end.
    bbs.Write("RA.LOG", "");
    EXPECT_EQ(Press(hot_key::kAltL), 0);
    EXPECT_EQ(ExitInfo().SecurityLevel(), 0);
    EXPECT_EQ(ExitInfo().TimeLeft(), 0);
    EXPECT_EQ(ExitInfo().MinutesUsedToday(), 40);
    EXPECT_EQ(fakes.line.purges, 1);
    EXPECT_TRUE(fakes.line.dtr_dropped);
    const std::string sent = fakes.line.TakeSent();
    EXPECT_NE(sent.find("\x1b[2J"), std::string::npos) << "the screen is cleared";
    EXPECT_EQ(sent.find(std::string(kLockedOut) + "\r\n") != std::string::npos, row.prompt_shown) << sent;
    EXPECT_EQ(shown, row.display_result ? std::vector<std::string>{"LockOut||no paging"} : std::vector<std::string>{});
    EXPECT_NE(Log().find("User disconnected after lockout message.\r\n"), std::string::npos) << Log();
  }
}

// 50000 minutes do not fit a signed 16-bit count. Added to 0 used they must stop at 32767 instead
// of wrapping to a negative number.
TEST_F(SysopKeysTest, LockOutOfACallerWithMoreTimeThanASignedMinuteCount) {
  ExitInfo().SetTimeLeft(50000);
  ExitInfo().SetMinutesUsedToday(0);
  EXPECT_EQ(Press(hot_key::kAltL), 0);
  EXPECT_EQ(ExitInfo().TimeLeft(), 0);
  EXPECT_EQ(ExitInfo().MinutesUsedToday(), INT16_MAX) << "the minutes used stop at the largest count";
}

// Filling a slot takes the key away from the application and emptying one hands it back. Alt-C is
// therefore counted and missing from the keys, while Alt-Q no longer ends the door and arrives as
// NUL and its scan code 0x10.
TEST_F(SysopKeysTest, ASlotCanBeReplaced) {
  int chats = 0;
  SysopHooks().KeySlots[hot_key::kAltC] = [&chats] { ++chats; };
  SysopHooks().KeySlots[hot_key::kAltQ] = nullptr;
  EXPECT_EQ(Press(hot_key::kAltC), std::nullopt);
  EXPECT_EQ(Press(hot_key::kAltQ), std::nullopt);
  EXPECT_EQ(chats, 1);
  EXPECT_EQ(KeysForTheApplication(), "\0\x10"s);
}

// The sysop's shell and macros run their commands through the stand-in
// for child programs; the drop files they hand over live in the test's BBS.
class SysopProgramsTest : public SysopKeysTest {
 protected:
  void SetUp() override {
    SysopKeysTest::SetUp();
    Door().StartDir = bbs.DosDirectory();
    Door().ExitInfoPath = bbs.DosDirectory() + "EXITINFO.BBS";
    Door().ExitInfoLoaded = true;
    Door().ComPort = 1;
    Door().ShellOutText = "\r\n" + GetPrompt(prompt::kShellOut) + "\r\n";
    Door().ShellBackText = "\r\n" + GetPrompt(prompt::kShellBack) + "\r\n";
    ExitInfo().SetUserFlags1(ExitInfoRecord::kAnsiFlag);
    ExitInfo().SetStatusPage(1);
    bbs.Write("EXITINFO.BBS", std::string(ExitInfoRecord::kSize, '\0'));
    // Stands in for the child program: it records local rows 1 and 24 at the moment of the run,
    // the one time when the cleared screen can be seen, and reports a successful start.
    fakes.programs.action = [this](const platform::ChildRun&) {
      screen_during_run = ScreenRow(1) + ScreenRow(24);
      platform::ChildOutcome outcome;
      outcome.started = true;
      return outcome;
    };
  }
  std::string screen_during_run;
};

// Both values of the shell choice must start the same command interpreter without parameters. The
// two rows recorded during the run make 160 blanks, and the rows saved before the key press must
// be back afterwards.
TEST_F(SysopProgramsTest, AltJRunsTheShellOnACleanLocalScreenAndPutsItBack) {
  for (const uint8_t choice : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(int{choice});
    ConfigImage().SetShellCommandChoice(choice);
    fakes.programs.runs.clear();
    WriteAt(0, 0, "the wall's top row");
    const std::string top = ScreenRow(1);
    const std::string status = ScreenRow(24);
    fakes.line.TakeSent();
    EXPECT_EQ(Press(hot_key::kAltJ), std::nullopt);
    ASSERT_EQ(fakes.programs.runs.size(), 1u);
    EXPECT_EQ(fakes.programs.runs[0].program, platform::CommandInterpreter());
    EXPECT_EQ(fakes.programs.runs[0].parameters, "");
    EXPECT_EQ(screen_during_run, std::string(160, ' ')) << "the local screen is cleared, the status line off";
    EXPECT_EQ(ScreenRow(1), top);
    EXPECT_EQ(ScreenRow(24), status) << "the status line is back";
    // The built-in prompts 72 and 73 are empty: only their line ends go
    // out, and the caller's screen is not cleared.
    EXPECT_EQ(fakes.line.TakeSent(), "\r\n\r\n\r\n\r\n");
    EXPECT_EQ(KeysForTheApplication(), "");
  }
}

TEST_F(SysopProgramsTest, AltFRunsOrShowsTheMacroOrIgnoresIt) {
  std::vector<std::string> shown;
  SetTextFileDisplay([&shown](std::string_view name, std::string_view stop_keys, bool paging) {
    shown.push_back(std::string(name) + "|" + std::string(stop_keys) + "|" + (paging ? "paging" : "no paging"));
    return uint8_t{0};
  });
  const struct {
    std::string macro;
    std::string shown;    // the text file shown, if any
    std::string program;  // the program run, if any
    std::string parameters;
  } cases[] = {
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"?not used", "", "", ""},
      {"  #NEWS  ", "NEWS|sS|paging", "", ""},
      {" *C -c \"echo *N\" ", "", platform::CommandInterpreter(), "-c \"echo 1\""},
      {"DOORS\\GAME.EXE *T", "", "DOORS\\GAME.EXE", "30"},
  };
  // Six cases are spread over ten macro keys by the remainder: macros 7 to 10 use the first four
  // cases again, so each of the ten slots is pressed once.
  for (int macro = 1; macro <= 10; ++macro) {
    const auto& row = cases[static_cast<size_t>(macro - 1) % std::size(cases)];
    SCOPED_TRACE(std::to_string(macro) + ": " + row.macro);
    ConfigImage().SetSysopMacro(macro, row.macro);
    shown.clear();
    fakes.programs.runs.clear();
    fakes.line.TakeSent();
    // Relies on the scan codes of Alt-F1 to Alt-F10 being consecutive; macro numbers start at 1,
    // hence the - 1.
    EXPECT_EQ(Press(static_cast<uint8_t>(hot_key::kAltF1 + macro - 1)), std::nullopt);
    EXPECT_EQ(shown, row.shown.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.shown});
    if (row.program.empty()) {
      EXPECT_TRUE(fakes.programs.runs.empty());
      if (row.shown.empty()) {
        EXPECT_EQ(fakes.line.TakeSent(), "");
      }
      continue;
    }
    ASSERT_EQ(fakes.programs.runs.size(), 1u);
    EXPECT_EQ(fakes.programs.runs[0].program, row.program);
    EXPECT_EQ(fakes.programs.runs[0].parameters, row.parameters);
    // The screen is cleared and the (empty) prompt 473 ends its line first.
    const std::string sent = fakes.line.TakeSent();
    EXPECT_NE(sent.find("\x1b[2J"), std::string::npos) << sent;
    EXPECT_TRUE(sent.ends_with("\x1b[H\r\n")) << sent;
  }
  // The installed display writes to the local vector shown, so it is removed before that vector
  // goes away.
  SetTextFileDisplay(nullptr);
}

}  // namespace
}  // namespace quelm
