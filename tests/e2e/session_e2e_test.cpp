// The session clock of the built door with a remote caller: the time
// running out, the line dropped at the menu and during the entry on each
// kind of line, and the caller who stops typing; after each, the log and
// the EXITINFO.BBS handed back to the BBS. DOOR_CLOCK_SCALE makes session
// minutes pass in seconds, so the tests run in seconds too.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/core/exit_info.h"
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
using Caller = test::RemoteCaller;
using test::DoorProcess;
using test::ScreenDump;
using test::kScreenWait;
using test::kExitWait;
using test::RowShows;
using test::MenuShown;

constexpr const char* kLogFile = "RA.LOG";
constexpr const char* kWall = "14:a line on the wall\r\n";
constexpr int16_t kMinutesUsedBefore = 25;

bool EntryShown(const ScreenDump& dump) { return RowShows(dump, 11, "Enter Line"); }

// How the caller's line reaches the door.
enum class Line { kSocket, kStandardStreams, kPseudoTerminalDevice };

class SessionRunTest : public test::DemoBbsRun {
 protected:
  // Starts the door for a remote ANSI caller with that many minutes left,
  // session minutes passing `scale` times as fast as real ones.
  void Start(uint16_t time_left, int scale, Line line = Line::kSocket) {
    DemoBbsOptions options;
    options.remote = true;
    options.time_left = time_left;
    options.minutes_used_today = kMinutesUsedBefore;
    std::string error;
    ASSERT_TRUE(MakeDemoBbs(bbs_.path(), options, &error)) << error;
    bbs_.Write("doors/QUELM.DAT", kWall);
    caller_ = line == Line::kPseudoTerminalDevice ? Caller::OnPseudoTerminal() : Caller::OnSocketPair();
    ASSERT_TRUE(caller_);

    DoorProcess::Options run = Run(Environment(options, ""));
    run.environment.push_back("DOOR_CLOCK_SCALE=" + std::to_string(scale));
    switch (line) {
      case Line::kSocket:
        run.environment.push_back("FOSSIL_COM1=fd:3");
        run.caller_descriptor = caller_->door_end();
        break;
      case Line::kStandardStreams:
        run.environment.push_back("FOSSIL_COM1=stdio");
        run.caller_descriptor = caller_->door_end();
        run.caller_on_standard_streams = true;
        break;
      case Line::kPseudoTerminalDevice:
        // The door opens the terminal by its name, as a serial port.
        run.environment.push_back(std::string("FOSSIL_COM1=") + ttyname(caller_->door_end()));
        break;
    }
    door_ = std::make_unique<DoorProcess>(run);
    // A terminal whose last other end closes reads as hung up to the
    // caller's side, so the test keeps one open until the caller hangs up.
    if (line != Line::kPseudoTerminalDevice) caller_->ReleaseDoorEnd();
  }

  void WaitForScreen(bool (*wanted)(const ScreenDump&), const char* what) {
    ASSERT_TRUE(caller_->WaitUntil(*door_, [&] {
      const auto dump = door_->Dump();
      return dump && wanted(*dump);
    }, kScreenWait)) << "the local screen never showed " << what;
  }
  bool CallerReceived(std::string_view text) { return caller_->received().find(text) != std::string::npos; }

  ExitInfoRecord WrittenBack() const {
    ExitInfoRecord record;
    record.SetBytes(0, bbs_.Read("EXITINFO.BBS").substr(0, ExitInfoRecord::kSize));
    return record;
  }
  std::string Log() const { return bbs_.Exists(kLogFile) ? bbs_.Read(kLogFile) : ""; }
  static size_t Count(const std::string& text, std::string_view part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }

  std::unique_ptr<Caller> caller_;
  std::unique_ptr<DoorProcess> door_;
};

TEST_F(SessionRunTest, TheTimeRunsOutWithWarningsAndTheRecordShowsItUsed) {
  // A session minute every three seconds.
  ASSERT_NO_FATAL_FAILURE(Start(2, 20));
  ASSERT_NO_FATAL_FAILURE(WaitForScreen(MenuShown, "the menu"));
  EXPECT_EQ(caller_->WaitForExit(*door_, kExitWait), 0);
  EXPECT_TRUE(CallerReceived("WARNING -- Time remaining: 1 minutes!\a\r\n")) << caller_->received();
  EXPECT_TRUE(CallerReceived("Sorry, daily time limit exceeded -- call back tomorrow.\r\n")) << caller_->received();
  EXPECT_TRUE(caller_->line_closed());
  const ExitInfoRecord record = WrittenBack();
  EXPECT_EQ(record.TimeLeft(), 0);
  EXPECT_EQ(record.MinutesUsedToday(), kMinutesUsedBefore + 2);
  EXPECT_EQ(Log().find("Carrier lost."), std::string::npos) << Log();
}

// 65000 in the 16-bit record is a count the BBS took below zero: the door
// ends at the first minute without the time-limit message and hands the
// count back one minute further down, not erased.
TEST_F(SessionRunTest, ACountBelowZeroEndsAtTheFirstMinuteAndIsHandedBack) {
  // A session minute every six seconds: the menu is up before it.
  ASSERT_NO_FATAL_FAILURE(Start(65000, 10));
  ASSERT_NO_FATAL_FAILURE(WaitForScreen(MenuShown, "the menu"));
  EXPECT_EQ(caller_->WaitForExit(*door_, kExitWait), 0);
  EXPECT_FALSE(CallerReceived("Sorry, daily time limit exceeded")) << caller_->received();
  const ExitInfoRecord record = WrittenBack();
  EXPECT_EQ(record.TimeLeft(), 64999);
  EXPECT_EQ(record.MinutesUsedToday(), kMinutesUsedBefore + 1);
}

struct DropCase {
  const char* name;
  Line line;
  bool during_entry;
};

class LineDropTest : public SessionRunTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(LineDropTest, ALostLineEndsTheSessionWithCarrierLost) {
  const DropCase& drop = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(60, 1, drop.line));
  ASSERT_NO_FATAL_FAILURE(WaitForScreen(MenuShown, "the menu"));
  ASSERT_TRUE(caller_->WaitUntil(*door_, [&] { return CallerReceived("EXIT"); }, kScreenWait)) << "the line works";
  if (drop.during_entry) {
    caller_->Send("\x1b[D\r");  // NEW LINE
    ASSERT_NO_FATAL_FAILURE(WaitForScreen(EntryShown, "the entry"));
    caller_->Send("half a li");
    ASSERT_TRUE(caller_->WaitUntil(*door_, [&] { return CallerReceived("half a li"); }, kScreenWait));
  }
  caller_->HangUp();
  EXPECT_EQ(door_->WaitForExit(kExitWait), 0);
  EXPECT_EQ(Count(Log(), "Carrier lost.\r\n"), 1u) << Log();
  EXPECT_EQ(bbs_.Read("doors/QUELM.DAT"), kWall) << "the line half typed is not added";
  const ExitInfoRecord record = WrittenBack();
  EXPECT_EQ(record.TimeLeft(), 60);
  EXPECT_EQ(record.MinutesUsedToday(), kMinutesUsedBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineDropTest,
    ::testing::Values(DropCase{"SocketAtTheMenu", Line::kSocket, false},
                      DropCase{"SocketDuringTheEntry", Line::kSocket, true},
                      DropCase{"StandardStreamsDuringTheEntry", Line::kStandardStreams, true},
                      DropCase{"PseudoTerminalAtTheMenu", Line::kPseudoTerminalDevice, false},
                      DropCase{"PseudoTerminalDuringTheEntry", Line::kPseudoTerminalDevice, true}),
    [](const ::testing::TestParamInfo<DropCase>& drop) { return drop.param.name; });

TEST_F(SessionRunTest, ACallerWhoStopsTypingIsWarnedThenDisconnected) {
  // A session minute every two seconds: warned after about six, cut off
  // after about eight.
  ASSERT_NO_FATAL_FAILURE(Start(60, 30));
  ASSERT_NO_FATAL_FAILURE(WaitForScreen(MenuShown, "the menu"));
  EXPECT_EQ(caller_->WaitForExit(*door_, kExitWait), 0);
  const std::string& received = caller_->received();
  const size_t warning = received.find("You are about to be disconnected for inactivity!\a\r\n");
  const size_t timeout = received.find("* User Inactivity Timeout, Disconnecting *\a\r\n");
  ASSERT_NE(warning, std::string::npos) << received;
  ASSERT_NE(timeout, std::string::npos) << received;
  EXPECT_LT(warning, timeout);
  EXPECT_TRUE(caller_->line_closed()) << "the door hung up";
  EXPECT_EQ(Count(Log(), "Keyboard inactivity timeout. User disconnected.\r\n"), 1u) << Log();
  EXPECT_EQ(Log().find("Carrier lost."), std::string::npos) << "the hang-up is the door's own";
  // Every minute taken off the time left is a minute used.
  const ExitInfoRecord record = WrittenBack();
  EXPECT_LT(record.TimeLeft(), 60);
  EXPECT_GE(record.TimeLeft(), 50);
  EXPECT_EQ(record.TimeLeft() + record.MinutesUsedToday(), 60 + kMinutesUsedBefore);
}

TEST_F(SessionRunTest, AKeyFromTheCallerPutsTheInactivityWatchBack) {
  ASSERT_NO_FATAL_FAILURE(Start(60, 30));
  ASSERT_NO_FATAL_FAILURE(WaitForScreen(MenuShown, "the menu"));
  ASSERT_TRUE(caller_->WaitUntil(*door_, [&] { return CallerReceived("disconnected for inactivity"); }, kScreenWait));
  caller_->Send("\x1b[D");  // a key, just in time
  caller_->Pump(5s);
  EXPECT_TRUE(door_->running()) << "the watch starts again from the key";
  EXPECT_FALSE(CallerReceived("Disconnecting"));
  caller_->Send("\x1b[C\r");  // EXIT
  EXPECT_EQ(caller_->WaitForExit(*door_, kExitWait), 0);
  EXPECT_EQ(Log().find("inactivity"), std::string::npos) << Log();
}

}  // namespace
}  // namespace quelm
