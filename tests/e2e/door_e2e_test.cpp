// The built door run as a BBS runs it: a temporary BBS folder with real
// drop files, the sysop's console on a pseudo-terminal and the caller on a
// socket. An independent emulator reads what the caller receives; the tests
// hold it against the local screen, look at the exact codes of each kind of
// terminal, and check what the door leaves behind (EXITINFO.BBS, the log,
// the activity file) at each way a session ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <gtest/gtest.h>
#include <regex>

#include "door/core/exit_info.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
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
using test::kNewLineButton;
using test::kExitButton;
using test::RowShows;
using test::ScreenShows;
using test::ExitChosenOn;
using test::ExitChosen;
using test::NewLineChosen;
using test::LogLines;
using test::ClockText;
using namespace test::xterm;

// A log entry in the BBS's full form for node 1, with the given text.
std::regex FullLogLine(const std::string& text) {
  return std::regex("> [0-3][0-9]-[A-Z][a-z][a-z] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] RA01 " + text + "\r\n");
}

constexpr const char* kActivityFile = "UserDoes.1";
constexpr const char* kLogFile = "RA.LOG";

class DoorRunTest : public test::DemoBbsRun {
 protected:
  void SetUp() override {
    DemoBbsRun::SetUp();
    options_.remote = true;
    options_.terminal = DemoTerminal::kAnsi;
  }

  std::unique_ptr<DoorProcess> Start(RemoteCaller& caller, std::string_view line = "fd:3", bool on_streams = false) {
    DoorProcess::Options run = Run(Environment(line));
    run.caller_on_standard_streams = on_streams;
    return StartFor(caller, std::move(run));
  }
};

TEST_F(DoorRunTest, AnsiCallerOnASocketSeesTheLocalScreen) {
  ASSERT_NO_FATAL_FAILURE(MakeBbs());
  bbs_.Write("doors/QUELM.DAT", "12:caf\x82 on the wall\r\n21:blinking\r\n");
  auto caller = RemoteCaller::OnSocketPair();
  auto door = Start(*caller);

  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(*door, *caller, ExitChosen, "the wall with its menu"));
  test::ExpectWallLine(*door->Dump(), 9, "caf\x82 on the wall", 12);
  test::ExpectWallLine(*door->Dump(), 10, "blinking", 0x85);
  EXPECT_TRUE(caller->received().starts_with(":\b \b\x1b[0;36m\x1b[2J\x1b[H"));

  caller->Send(kLeft);
  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(*door, *caller, NewLineChosen, "NEW LINE chosen"));
  caller->Send(kRight);
  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(*door, *caller, ExitChosen, "EXIT chosen again"));
  caller->Send(std::string(kLeft) + "\r");
  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(
      *door, *caller, [](const ScreenDump& d) { return RowShows(d, 11, "Enter Line"); }, "the entry screen"));
  caller->Send("typed by the caller\r");
  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(
      *door, *caller, [](const ScreenDump& d) { return RowShows(d, 19, "Choose Color"); }, "the colour choice"));
  caller->Send("3\r");
  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(
      *door, *caller, [](const ScreenDump& d) { return ExitChosen(d) && RowShows(d, 11, "typed by the caller"); },
      "the wall with the new line"));

  caller->Send("\r");
  EXPECT_EQ(caller->WaitForExit(*door, kExitWait), 0);
  EXPECT_TRUE(caller->line_closed());
  // The credits are the last screen on both sides.
  const std::optional<ScreenDump> credits = door->Dump();
  ASSERT_TRUE(credits && RowShows(*credits, 2, "Another ZuK Production")) << ScreenText(credits);
  EXPECT_TRUE(test::CallerShowsScreen(caller->screen(), *credits, 23));
  EXPECT_EQ(bbs_.Read("doors/QUELM.DAT"), "12:caf\x82 on the wall\r\n21:blinking\r\n3:typed by the caller\r\n");
}

TEST_F(DoorRunTest, CallerOnStandardInputAndOutputSeesTheLocalScreen) {
  ASSERT_NO_FATAL_FAILURE(MakeBbs());
  bbs_.Write("doors/QUELM.DAT", "10:on standard streams\r\n");
  auto caller = RemoteCaller::OnSocketPair();
  auto door = Start(*caller, "stdio", true);

  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(*door, *caller, ExitChosen, "the wall with its menu"));
  // Standard error is the caller's line too: nothing for the sysop went there.
  EXPECT_TRUE(caller->received().starts_with(":\b \b\x1b[0;36m\x1b[2J\x1b[H"));
  caller->Send(kLeft);
  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(*door, *caller, NewLineChosen, "NEW LINE chosen"));
  caller->Send(std::string(kRight) + "\r");
  EXPECT_EQ(caller->WaitForExit(*door, kExitWait), 0);
  EXPECT_TRUE(caller->line_closed());
}

// As BBSes on Linux run doors: the caller on a pseudo-terminal that is the
// door's controlling terminal and its standard streams, and the console
// left to its automatic choice, which must not take the caller's line for
// the sysop's screen. The caller hanging up reaches the door as a hang-up.
TEST_F(DoorRunTest, CallerOnTheControllingTerminalHangsUp) {
  options_.multi_line = true;
  ASSERT_NO_FATAL_FAILURE(MakeBbs());
  auto caller = RemoteCaller::OnPseudoTerminal();
  ASSERT_TRUE(caller);
  DoorProcess::Options options;
  options.working_directory = bbs_.path();
  options.program = program_;
  options.environment = Environment("stdio");
  options.environment.push_back("DOOR_CONSOLE=auto");
  options.console = false;
  options.caller_descriptor = caller->door_end();
  options.caller_on_standard_streams = true;
  DoorProcess door(options);
  caller->ReleaseDoorEnd();

  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(door, *caller, ExitChosen, "the wall with its menu"));
  EXPECT_TRUE(caller->received().starts_with(":\b \b\x1b[0;36m\x1b[2J\x1b[H")) << "nothing of the sysop's console";
  EXPECT_TRUE(bbs_.Exists(kActivityFile));
  caller->HangUp();
  ASSERT_EQ(door.WaitForExit(kExitWait), 0);
  // The kernel's hang-up signal and the line's end race; either way it is
  // the caller's carrier that was lost.
  const std::vector<std::string> lines = LogLines(bbs_.Read(kLogFile));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], FullLogLine("Carrier lost\\."))) << lines[0];
  EXPECT_FALSE(bbs_.Exists(kActivityFile));
}

// The same terminal where no FOSSIL_COM<n> names it: a remote caller whose
// port has no line is on it, so the door draws nothing there (it ends with
// the line's failure, in the log); in a local session it is the sysop's.
TEST_F(DoorRunTest, TheControllingTerminalOnTheStandardStreamsIsTheCallersUnlessTheSessionIsLocal) {
  for (const bool remote : {true, false}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    test::TempDir bbs;
    options_.remote = remote;
    options_.multi_line = true;
    std::string error;
    ASSERT_TRUE(MakeDemoBbs(bbs.path(), options_, &error)) << error;
    const std::string program = test::InstallDoor(bbs);
    auto terminal = RemoteCaller::OnPseudoTerminal();
    ASSERT_TRUE(terminal);
    DoorProcess::Options options;
    options.working_directory = bbs.path();
    options.program = program;
    for (const std::string& entry : DemoBbsEnvironment(bbs.path(), options_)) {
      if (!entry.starts_with("FOSSIL_COM")) options.environment.push_back(entry);
    }
    options.environment.push_back("DOOR_CONSOLE=auto");
    options.console = false;
    options.caller_descriptor = terminal->door_end();
    options.caller_on_standard_streams = true;
    DoorProcess door(options);
    terminal->ReleaseDoorEnd();
    if (remote) {
      ASSERT_EQ(terminal->WaitForExit(door, kExitWait), 0);
      EXPECT_EQ(terminal->received(), "")
          << "nothing of the local screen, nor of the failure, on the caller's terminal";
      const std::vector<std::string> lines = LogLines(bbs.Read(kLogFile));
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_TRUE(lines[0].ends_with(" RA01 Unable to initialize fossil driver!!\r\n")) << lines[0];
      EXPECT_TRUE(lines[1].ends_with(" RA01 FOSSIL_COM1 is not set (DORINFO1.DEF names COM1)\r\n")) << lines[1];
    } else {
      ASSERT_NO_FATAL_FAILURE(WaitForScreen(door, *terminal, ExitChosen, "the wall with its menu"));
      // The sysop's terminal (UTF-8, not the PC's font) shows the menu.
      ASSERT_TRUE(terminal->WaitUntil(
          door, [&] { return terminal->screen().RowText(22).find(kExitButton) != std::string::npos; }, kScreenWait))
          << "the sysop's terminal shows the local screen";
      terminal->Send("\r");
      EXPECT_EQ(terminal->WaitForExit(door, kExitWait), 0);
    }
  }
}

// A BBS on Linux as seen in the field: every file in lower case, host paths
// in its configuration, the door on standard input and output.
TEST_F(DoorRunTest, LowerCaseFilesAndHostPathsAreReadAndWrittenBack) {
  options_.lower_case_names = true;
  options_.host_paths = true;
  ASSERT_NO_FATAL_FAILURE(MakeBbs());
  const std::string exit_info = bbs_.Read("exitinfo.bbs");
  auto caller = RemoteCaller::OnSocketPair();
  auto door = Start(*caller, "stdio", true);
  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(*door, *caller, ExitChosen, "the wall with its menu"));
  door->Signal(SIGTERM);
  ASSERT_EQ(caller->WaitForExit(*door, kExitWait), 0);

  EXPECT_FALSE(bbs_.Exists("EXITINFO.BBS")) << "written back under the name the BBS gave it";
  const std::string written = bbs_.Read("exitinfo.bbs");
  ASSERT_EQ(written.size(), exit_info.size());
  EXPECT_NE(written.substr(ExitInfoRecord::kWrittenAt.offset, 6), exit_info.substr(ExitInfoRecord::kWrittenAt.offset, 6));
  EXPECT_EQ(written.substr(0, ExitInfoRecord::kWrittenAt.offset), exit_info.substr(0, ExitInfoRecord::kWrittenAt.offset));
  const std::vector<std::string> lines = LogLines(bbs_.Read(kLogFile));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], FullLogLine("Terminated by signal\\."))) << lines[0];
}

// Another program holds EXITINFO.BBS at the end of the session, so the
// write-back cannot open it: the sysop is told, the caller is not, and the
// end is still a normal one. The activity file stays, telling the BBS that
// the node did not end cleanly.
TEST_F(DoorRunTest, WriteBackRefusedTellsTheSysopAndLeavesTheActivityFile) {
  options_.multi_line = true;
  ASSERT_NO_FATAL_FAILURE(MakeBbs());
  const std::string exit_info = bbs_.Read("EXITINFO.BBS");
  auto caller = RemoteCaller::OnSocketPair();
  auto door = Start(*caller);
  ASSERT_NO_FATAL_FAILURE(WaitForScreen(*door, *caller, ExitChosen, "the menu"));
  // A reader's lock, as a BBS reading the file holds it: the door's write
  // needs the file to itself.
  const int held = open(bbs_.File("EXITINFO.BBS").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);
  const size_t before_exit = caller->received().size();

  caller->Send("\r");
  EXPECT_EQ(caller->WaitForExit(*door, kExitWait), 0);
  close(held);
  const std::optional<ScreenDump> dump = door->Dump();
  ASSERT_TRUE(dump);
  EXPECT_TRUE(ScreenShows(*dump, "Error while opening: ")) << ScreenText(dump);
  EXPECT_TRUE(ScreenShows(*dump, "EXITINFO.BBS (Write)")) << ScreenText(dump);
  EXPECT_TRUE(ScreenShows(*dump, "Please check this out and run again.")) << ScreenText(dump);
  const std::string after_exit = caller->received().substr(before_exit);
  EXPECT_EQ(after_exit.find("Error"), std::string::npos);
  EXPECT_EQ(after_exit.find('\a'), std::string::npos);
  EXPECT_EQ(bbs_.Read("EXITINFO.BBS"), exit_info);
  EXPECT_TRUE(bbs_.Exists(kActivityFile));
  // The message is logged; the carrier was not lost.
  const std::vector<std::string> lines = LogLines(bbs_.Read(kLogFile));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find(" RA01 Error while opening: "), std::string::npos) << lines[0];
  EXPECT_EQ(bbs_.Read(kLogFile).find("Carrier lost."), std::string::npos) << bbs_.Read(kLogFile);
}

// Offsets and widths of the bytes of EXITINFO.BBS that the door carries
// without reading them.
constexpr std::pair<size_t, size_t> kUnusedExitInfoBytes[] = {
    {42, 199},  {303, 51},  {624, 4},   {685, 4},   {717, 4},  {725, 1},   {728, 400},
    {1155, 1},  {1201, 1},  {1203, 4},  {1209, 48}, {1265, 28}, {1295, 4}, {1301, 2},
    {1313, 4},  {1318, 653}, {1974, 123}, {2179, 84}, {2264, 12}, {2277, 86},
};

TEST_F(DoorRunTest, WriteBackChangesOnlyWrittenAtAndWhatTheDoorChanged) {
  options_.language_number = 0;  // the door takes language 1 for it
  options_.status_page = 1;
  options_.minutes_used_today = 10;
  ASSERT_NO_FATAL_FAILURE(MakeBbs());
  ExitInfoRecord before = DemoExitInfo(options_);
  for (const auto& [offset, width] : kUnusedExitInfoBytes) {
    for (size_t i = offset; i < offset + width; ++i) before.SetU8(i, static_cast<uint8_t>(i * 31 + 7));
  }
  before.SetText(ExitInfoRecord::kWrittenAt.offset, 5, "99:99");
  const std::string trailer = "bytes past the record";
  bbs_.Write("EXITINFO.BBS", std::string(before.bytes().begin(), before.bytes().end()) + trailer);
  const std::string user_on = bbs_.Read("USERON.BBS");

  auto caller = RemoteCaller::OnSocketPair();
  const std::string started_at = ClockText();
  auto door = Start(*caller);
  ASSERT_NO_FATAL_FAILURE(WaitForScreen(*door, *caller, ExitChosen, "the menu"));
  // The sysop's keys, each seen on the status line before the next.
  door->TypeOnConsole("\x1bn");  // Alt-N: the sysop wants the line next
  ASSERT_NO_FATAL_FAILURE(WaitForScreen(
      *door, *caller, [](const ScreenDump& d) { return d.RowText(25).substr(38, 4) == "[SN]"; }, "[SN]"));
  for (const char* minutes : {"Time: 61 mins", "Time: 62 mins"}) {
    door->TypeOnConsole("\x1b[A");  // Up: a minute more
    ASSERT_NO_FATAL_FAILURE(WaitForScreen(
        *door, *caller, [minutes](const ScreenDump& d) { return RowShows(d, 25, minutes); }, minutes));
  }
  door->TypeOnConsole("\x1bOQ");  // F2: the sysop turns to status page 2
  ASSERT_NO_FATAL_FAILURE(WaitForScreen(
      *door, *caller, [](const ScreenDump& d) { return d.RowText(24).starts_with("Voice#: 555-0199"); }, "page 2"));
  caller->Send("\r");
  ASSERT_EQ(caller->WaitForExit(*door, kExitWait), 0);
  const std::string finished_at = ClockText();

  const std::string after = bbs_.Read("EXITINFO.BBS");
  ASSERT_EQ(after.size(), ExitInfoRecord::kSize + trailer.size());
  EXPECT_EQ(after.substr(ExitInfoRecord::kSize), trailer);
  ExitInfoRecord written;
  written.SetBytes(0, std::string_view(after).substr(0, ExitInfoRecord::kSize));
  const std::string written_at = written.Text(ExitInfoRecord::kWrittenAt.offset, 5);
  EXPECT_TRUE(std::regex_match(written_at, std::regex("([01][0-9]|2[0-3]):[0-5][0-9]"))) << written_at;
  if (started_at <= finished_at) {
    EXPECT_TRUE(written_at >= started_at && written_at <= finished_at) << written_at;
  }

  ExitInfoRecord expected = before;
  expected.SetLanguageNumber(1);
  expected.SetU8(ExitInfoRecord::kSysopNextOn.offset, 1);
  expected.SetTimeLeft(62);
  expected.SetMinutesUsedToday(8);
  expected.SetStatusPage(2);
  expected.SetText(ExitInfoRecord::kWrittenAt.offset, 5, written_at);
  for (size_t i = 0; i < ExitInfoRecord::kSize; ++i) {
    EXPECT_EQ(written.U8(i), expected.U8(i)) << "offset " << i;
  }
  EXPECT_EQ(bbs_.Read("USERON.BBS"), user_on);
}

// Ways a session ends after start-up, and what the door leaves behind.
enum class Ending { kSignal, kHangUp, kRunTimeError };
struct EndingCase {
  const char* name;
  Ending ending;
  int signal_number;
  const char* log_text;  // a regular expression
  int exit_code;
};

void PrintTo(const EndingCase& ending, std::ostream* out) { *out << ending.name; }

class SessionEndTest : public DoorRunTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(SessionEndTest, LogAndActivityFileAsTheSessionEnds) {
  const EndingCase& c = GetParam();
  options_.multi_line = true;
  ASSERT_NO_FATAL_FAILURE(MakeBbs());
  // A wall file that cannot be read is a file error, so a run-time error.
  if (c.ending == Ending::kRunTimeError) {
    ASSERT_EQ(mkdir(bbs_.File("doors/QUELM.DAT").c_str(), 0755), 0);
  }
  auto caller = RemoteCaller::OnSocketPair();
  auto door = Start(*caller);
  if (c.ending != Ending::kRunTimeError) {
    ASSERT_NO_FATAL_FAILURE(WaitForScreen(*door, *caller, ExitChosen, "the menu"));
    EXPECT_EQ(bbs_.Read(kActivityFile), "Using a door created with YARV v3.00\r\n");
  }
  if (c.ending == Ending::kSignal) door->Signal(c.signal_number);
  if (c.ending == Ending::kHangUp) caller->HangUp();
  ASSERT_EQ(caller->WaitForExit(*door, kExitWait), c.exit_code);

  const std::vector<std::string> lines = LogLines(bbs_.Read(kLogFile));
  // A run-time error has the file it was about below it.
  ASSERT_EQ(lines.size(), c.ending == Ending::kRunTimeError ? 2u : 1u) << bbs_.Read(kLogFile);
  EXPECT_TRUE(std::regex_match(lines[0], FullLogLine(c.log_text))) << lines[0];
  if (c.ending == Ending::kRunTimeError) {
    EXPECT_TRUE(lines[1].ends_with(" RA01 " + bbs_.File("doors/QUELM.DAT") + ": access denied\r\n")) << lines[1];
  }
  EXPECT_FALSE(bbs_.Exists(kActivityFile));
  ExitInfoRecord written;
  written.SetBytes(0, bbs_.Read("EXITINFO.BBS"));
  EXPECT_EQ(written.Text(ExitInfoRecord::kWrittenAt.offset, 5).size(), 5u) << "EXITINFO.BBS written back";
  if (c.ending == Ending::kRunTimeError) {
    // The run time's report is the sysop's; the caller saw only the cleared screen.
    const std::optional<ScreenDump> dump = door->Dump();
    ASSERT_TRUE(dump);
    EXPECT_TRUE(ScreenShows(*dump, "Runtime error 5 at ")) << ScreenText(dump);
    EXPECT_EQ(caller->received().find("Runtime"), std::string::npos);
    door->SettleConsole();
    const std::string& terminal = door->console_output();
    const size_t left_screen = terminal.rfind("\x1b[?1049l");
    ASSERT_NE(left_screen, std::string::npos) << "the sysop's terminal was put back";
    EXPECT_NE(terminal.find("Runtime error 5 at ", left_screen), std::string::npos)
        << "the report stays on the sysop's terminal after the door's screen is gone";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, SessionEndTest,
    ::testing::Values(EndingCase{"Terminate", Ending::kSignal, SIGTERM, "Terminated by signal\\.", 0},
                      EndingCase{"HangUpSignal", Ending::kSignal, SIGHUP, "Terminated by signal\\.", 0},
                      EndingCase{"CallerHangsUp", Ending::kHangUp, 0, "Carrier lost\\.", 0},
                      EndingCase{"RunTimeError", Ending::kRunTimeError, 0,
                                 "Runtime error 5 at [0-9A-F]{4}:[0-9A-F]{4} within door, back to the BBS\\.", 5}),
    [](const ::testing::TestParamInfo<EndingCase>& ending) { return ending.param.name; });

// A caller who stays connected but has stopped reading: the door ends (here
// the sysop sends the caller back to the BBS) and its last output never
// leaves. The wait for it has an end: the line is dropped, the end logged
// as a lost carrier, and the caller's record handed back.
TEST_F(DoorRunTest, ACallerWhoNeverReadsDoesNotHoldTheNode) {
  ASSERT_NO_FATAL_FAILURE(MakeBbs());
  std::string wall;
  for (int i = 1; i <= 12; ++i) wall += std::to_string(i) + ":" + std::string(70, static_cast<char>('a' + i)) + "\r\n";
  bbs_.Write("doors/QUELM.DAT", wall);
  auto caller = RemoteCaller::OnSocketPair();
  // The smallest buffer the system gives: the wall's first screen fills it.
  const int smallest = 1;
  ASSERT_EQ(setsockopt(caller->door_end(), SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest), 0);
  auto door = Start(*caller);
  // The caller's side is never read from here on; the sysop's screen is.
  ASSERT_TRUE(door->WaitUntil([&] { const auto dump = door->Dump(); return dump && ExitChosen(*dump); }, kExitWait));
  door->TypeOnConsole("\x1bq");  // Alt-Q: back to the BBS
  ASSERT_EQ(door->WaitForExit(kExitWait), 0);
  const std::vector<std::string> lines = LogLines(bbs_.Read(kLogFile));
  ASSERT_EQ(lines.size(), 1u) << bbs_.Read(kLogFile);
  EXPECT_TRUE(std::regex_match(lines[0], FullLogLine("Carrier lost\\."))) << lines[0];
  ExitInfoRecord written;
  written.SetBytes(0, bbs_.Read("EXITINFO.BBS"));
  EXPECT_EQ(written.Text(ExitInfoRecord::kWrittenAt.offset, 5).size(), 5u) << "EXITINFO.BBS written back";
}

// A node that starts with no wall while another node holds the wall's lock
// (stopped, or on a stuck network file system) waits, but the session goes
// on meanwhile: asked to end, it ends as always, logged and with the
// caller's record handed back.
TEST_F(DoorRunTest, ANodeWaitingForTheWallsLockStillEndsWhenAskedTo) {
  options_.multi_line = true;
  ASSERT_NO_FATAL_FAILURE(MakeBbs());
  platform::DosFile holder;
  ASSERT_EQ(holder.OpenOrCreate(platform::DosPath(bbs_.File("doors/QUELM.LCK")),
                                platform::file_mode::kReadWriteDenyNone), 0);
  ASSERT_EQ(holder.TryLockExclusive(), 0);
  auto caller = RemoteCaller::OnSocketPair();
  auto door = Start(*caller);
  // The activity file is start-up's last file; the wall comes next.
  ASSERT_TRUE(door->WaitUntil([&] { return bbs_.Exists(kActivityFile); }, kExitWait));
  door->PumpConsole(300ms);
  EXPECT_FALSE(bbs_.Exists("doors/QUELM.DAT")) << "created without the lock";
  door->Signal(SIGTERM);
  ASSERT_EQ(caller->WaitForExit(*door, kExitWait), 0);
  const std::vector<std::string> lines = LogLines(bbs_.Read(kLogFile));
  ASSERT_EQ(lines.size(), 1u) << bbs_.Read(kLogFile);
  EXPECT_TRUE(std::regex_match(lines[0], FullLogLine("Terminated by signal\\."))) << lines[0];
  ExitInfoRecord written;
  written.SetBytes(0, bbs_.Read("EXITINFO.BBS"));
  EXPECT_EQ(written.Text(ExitInfoRecord::kWrittenAt.offset, 5).size(), 5u) << "EXITINFO.BBS written back";
}

// The fatal messages of start-up: shown on the sysop's screen, never sent
// to the caller, and the end a normal one, so that the BBS carries on.
struct StartFailureCase {
  const char* name;
  std::vector<DemoFile> leave_out;
  uint16_t config_version;
  const char* line;  // FOSSIL_COM1, empty for none
  const char* message;
  bool exit_info_untouched;
  // Where it is logged: the BBS's log, or the one beside the door while the
  // configuration is not read.
  const char* log = kLogFile;
  // The line below the message that names what failed and why (its end,
  // where it starts with the test's folder); none where there is nothing
  // to name.
  const char* detail = nullptr;
};

// The message and its detail as log entries.
void ExpectLogged(const StartFailureCase& c, const std::string& log) {
  const std::vector<std::string> lines = LogLines(log);
  ASSERT_EQ(lines.size(), c.detail != nullptr ? 2u : 1u) << log;
  std::string message = c.message;
  message.erase(0, message.find_first_not_of(' '));
  EXPECT_TRUE(lines[0].ends_with(" RA01 " + message + "\r\n")) << lines[0];
  if (c.detail != nullptr) {
    EXPECT_NE(lines[1].find(" RA01 "), std::string::npos) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(std::string(c.detail) + "\r\n")) << lines[1];
  }
}

void PrintTo(const StartFailureCase& failure, std::ostream* out) { *out << failure.name; }

class StartFailureTest : public DoorRunTest, public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(StartFailureTest, MessageOnTheLocalScreenOnlyAndExitCodeZero) {
  const StartFailureCase& c = GetParam();
  options_.multi_line = true;
  options_.leave_out = c.leave_out;
  options_.config_version = c.config_version;
  ASSERT_NO_FATAL_FAILURE(MakeBbs());
  const std::string exit_info = bbs_.Read("EXITINFO.BBS");
  auto caller = RemoteCaller::OnSocketPair();
  auto door = Start(*caller, c.line);
  ASSERT_EQ(caller->WaitForExit(*door, kExitWait), 0);

  const std::optional<ScreenDump> dump = door->Dump();
  ASSERT_TRUE(dump);
  EXPECT_TRUE(ScreenShows(*dump, c.message)) << ScreenText(dump);
  if (c.detail != nullptr) {
    EXPECT_TRUE(ScreenShows(*dump, c.detail)) << ScreenText(dump);
  }
  EXPECT_EQ(caller->received(), "");
  EXPECT_TRUE(caller->line_closed());
  ExpectLogged(c, bbs_.Read(c.log));
  EXPECT_FALSE(bbs_.Exists(kActivityFile));
  if (c.exit_info_untouched) {
    EXPECT_EQ(bbs_.Read("EXITINFO.BBS"), exit_info);
  }
}

// With no screen that anyone sees, the log tells it all; the caller still
// gets nothing.
TEST_P(StartFailureTest, AHeadlessDoorWritesTheMessageToTheLog) {
  const StartFailureCase& c = GetParam();
  options_.multi_line = true;
  options_.leave_out = c.leave_out;
  options_.config_version = c.config_version;
  ASSERT_NO_FATAL_FAILURE(MakeBbs());
  auto caller = RemoteCaller::OnSocketPair();
  DoorProcess::Options options;
  options.working_directory = bbs_.path();
  options.program = program_;
  options.environment = Environment(c.line);
  options.console = false;
  options.caller_descriptor = caller->door_end();
  DoorProcess door(options);
  caller->ReleaseDoorEnd();
  ASSERT_EQ(caller->WaitForExit(door, kExitWait), 0);

  EXPECT_EQ(caller->received(), "");
  ASSERT_TRUE(bbs_.Exists(c.log));
  ExpectLogged(c, bbs_.Read(c.log));
  EXPECT_FALSE(bbs_.Exists(kActivityFile));
}

// A run-time error before the door is active: a CONFIG.RA that opens but
// cannot be read. Headless, nobody would see the run time's report.
TEST_F(DoorRunTest, AHeadlessDoorLogsARunTimeErrorOfItsStartUp) {
  ASSERT_NO_FATAL_FAILURE(MakeBbs());
  std::remove(bbs_.File("CONFIG.RA").c_str());
  ASSERT_EQ(symlink("/proc/self/mem", bbs_.File("CONFIG.RA").c_str()), 0);
  auto caller = RemoteCaller::OnSocketPair();
  DoorProcess::Options options;
  options.working_directory = bbs_.path();
  options.program = program_;
  options.environment = Environment("fd:3");
  options.console = false;
  options.caller_descriptor = caller->door_end();
  DoorProcess door(options);
  caller->ReleaseDoorEnd();
  ASSERT_EQ(caller->WaitForExit(door, kExitWait), 100);

  EXPECT_EQ(caller->received(), "");
  const std::vector<std::string> lines = LogLines(bbs_.Read("doors/YARV.LOG"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(
      lines[0], FullLogLine("Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4} within door, back to the BBS\\.")))
      << lines[0];
  // The file it was about, as the system names it, and the system's reason.
  EXPECT_TRUE(lines[1].ends_with(" RA01 /proc/" + std::to_string(door.pid()) + "/mem: Input/output error\r\n"))
      << lines[1];
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Failures, StartFailureTest,
    ::testing::Values(
        StartFailureCase{"NoBbs", {DemoFile::kConfig}, 0x202, "fd:3", " \xFE No BBS system detected, halting !", true,
                         "doors/YARV.LOG", " have no CONFIG.RA (nor a drop file of another format)"},
        StartFailureCase{"OldVersion", {}, 0x1FF, "fd:3", " \xFE Incompatible Remote Access version", true, kLogFile,
                         "CONFIG.RA is version 1.FF; the door needs 2.00 or later"},
        StartFailureCase{"NoExitInfo", {DemoFile::kExitInfo}, 0x202, "fd:3", "\xFE Error opening EXITINFO.BBS! (READ)",
                         true},
        StartFailureCase{"NoFossil", {}, 0x202, "", "Unable to initialize fossil driver!!", false, kLogFile,
                         "FOSSIL_COM1 is not set (DORINFO1.DEF names COM1)"},
        // No port for a remote caller: the same message, and no lost carrier in the log.
        StartFailureCase{"NoDorInfo", {DemoFile::kDorInfo}, 0x202, "fd:3", "Unable to initialize fossil driver!!",
                         false, kLogFile, "no COM port for a remote caller (DORINFO1.DEF is missing or names COM0)"},
        StartFailureCase{"MissingDevice", {}, 0x202, "/dev/quelm-no-such-line", "Unable to initialize fossil driver!!",
                         false, kLogFile, "/dev/quelm-no-such-line: No such file or directory"},
        StartFailureCase{"ClosedDescriptor", {}, 0x202, "fd:77,telnet", "Unable to initialize fossil driver!!", false,
                         kLogFile, "fd:77: Bad file descriptor"},
        StartFailureCase{"NoLine", {}, 0x202, "ttyS0", "Unable to initialize fossil driver!!", false, kLogFile,
                         "FOSSIL_COM1=ttyS0: names no line (stdio, fd:N, a device path, listen:ADDR:PORT or "
                         "connect:HOST:PORT)"}),
    [](const ::testing::TestParamInfo<StartFailureCase>& failure) { return failure.param.name; });
// clang-format on });

// The codes each kind of terminal gets: the first bytes after start-up, and
// the reply to Left at the menu (the cursor from behind EXIT back to NEW
// LINE, the two buttons redrawn in their new colours).
struct TerminalCase {
  const char* name;
  DemoTerminal terminal;
  // Plain text cannot move the cursor up: the bar lands on the row where
  // the frame's drawing left the cursor, on both screens alike.
  int menu_row;
  std::string first_bytes;
  std::string reply_to_left;
};

void PrintTo(const TerminalCase& kind, std::ostream* out) { *out << kind.name; }

class TerminalCodesTest : public DoorRunTest, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(TerminalCodesTest, CallerGetsTheCodesOfItsKind) {
  options_.terminal = GetParam().terminal;
  ASSERT_NO_FATAL_FAILURE(MakeBbs());
  bbs_.Write("doors/QUELM.DAT", "14:one line\r\n");
  auto caller = RemoteCaller::OnSocketPair();
  auto door = Start(*caller);
  const int row = GetParam().menu_row;
  ASSERT_NO_FATAL_FAILURE(WaitForScreen(
      *door, *caller, [row](const ScreenDump& d) { return ExitChosenOn(d, row); }, "the menu"));
  // The menu's last bytes are on their way when the local screen shows it.
  ASSERT_TRUE(caller->WaitUntil(*door, [&] { return caller->received().ends_with(kExitButton); }, kScreenWait));
  const std::string before_left = caller->received();

  caller->Send(kLeft);
  const std::string& expected = GetParam().reply_to_left;
  ASSERT_TRUE(caller->WaitUntil(
      *door, [&] { return caller->received().size() >= before_left.size() + expected.size(); }, kScreenWait));
  EXPECT_EQ(caller->received().substr(before_left.size()), expected);
  EXPECT_TRUE(before_left.starts_with(GetParam().first_bytes));

  caller->Send(std::string(kRight) + "\r");
  EXPECT_EQ(caller->WaitForExit(*door, kExitWait), 0);
  const std::string& stream = caller->received();
  switch (GetParam().terminal) {
    case DemoTerminal::kPlain: {
      // Plain text has no codes at all but the clear code it shares with AVATAR.
      std::string rest = stream;
      for (size_t at; (at = rest.find("\x16\x01\x03\x0c")) != std::string::npos;) rest.erase(at, 4);
      EXPECT_EQ(rest.find_first_of("\x1b\x16\x19"), std::string::npos);
      break;
    }
    case DemoTerminal::kAvatar:
      EXPECT_EQ(stream.find('\x1b'), std::string::npos);
      EXPECT_NE(stream.find("\x16\x01\x08"), std::string::npos) << "dark grey as an AVATAR colour code";
      break;
    case DemoTerminal::kAnsi:
      EXPECT_EQ(stream.find('\x16'), std::string::npos);
      EXPECT_NE(stream.find("\x1b[1;30m"), std::string::npos) << "dark grey as an ANSI colour code";
      break;
  }
}

const std::string kNewLine(kNewLineButton);
const std::string kExit(kExitButton);

INSTANTIATE_TEST_SUITE_P(
    Kinds, TerminalCodesTest,
    ::testing::Values(
        TerminalCase{"Plain", DemoTerminal::kPlain, 23, ":\b \b\x16\x01\x03\x0c:\b \b\x16\x01\x03\x0c",
                     std::string(48, '\b') + kNewLine + "    " + kExit},
        TerminalCase{"Avatar", DemoTerminal::kAvatar, 22, ":\b \b\x16\x01\x03\x0c:\b \b\x16\x01\x03\x0c",
                     "\x16\x08\x16\x11" + kNewLine + "\x16\x08\x16\x2b\x16\x01\x0f\x16\x01\x08" + kExit},
        TerminalCase{"Ansi", DemoTerminal::kAnsi, 22, ":\b \b\x1b[0;36m\x1b[2J\x1b[H:\b \b\x1b[0;36m\x1b[2J\x1b[H",
                     "\x1b[48D" + kNewLine + "\x1b[4C\x1b[40m\x1b[30m" + kExit}),
    [](const ::testing::TestParamInfo<TerminalCase>& kind) { return kind.param.name; });

}  // namespace
}  // namespace quelm
