// The built door started as hosts that write DOOR32.SYS start it: in a node
// folder holding only that file (no CONFIG.RA, no EXITINFO.BBS, no RA
// variable), with the caller on the descriptor the file names. The caller's
// screen is read by libvterm and held against the local screen.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "door/core/exit_info.h"
#include "support/caller.h"
#include "support/demo_bbs_run.h"
#include "support/door_run.h"
#include "support/loopback.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/wall_checks.h"
#include "tools/demo_bbs.h"

namespace quelm {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::DoorProcess;
using test::RemoteCaller;
using test::ScreenDump;
using test::kScreenWait;
using test::RowShows;
using test::ExitChosen;

bool ScreenShows(const std::optional<ScreenDump>& dump, std::string_view text) {
  if (!dump) return false;
  for (int row = 1; row <= 25; ++row) {
    if (RowShows(*dump, row, text)) return true;
  }
  return false;
}

// Lines 1 to 3 (comm type, handle, speed) and then a caller with 40 minutes
// left on node 2 with an ANSI terminal.
std::string Door32File(const std::string& comm) {
  return comm + "\r\nSome BBS 1.0\r\n5\r\nJane Caller\r\nJaney\r\n30\r\n40\r\n1\r\n2\r\n";
}

// The DOOR32.SYS a Node.js host writes, byte for byte as it always does:
// comm handle -1, 115200, the minutes and the emulation fixed.
constexpr std::string_view kNodeHostFile =
    "2\r\n-1\r\n115200\r\nSome Node BBS\r\n3\r\nJane Caller\r\nJaney\r\n30\r\n546\r\n1\r\n1\r\n";

class Door32RunTest : public test::DemoBbsRun {
 protected:
  std::unique_ptr<DoorProcess> Start(int caller_descriptor, std::vector<std::string> environment = {}) {
    DoorProcess::Options run = Run(std::move(environment));
    run.caller_descriptor = caller_descriptor;
    return std::make_unique<DoorProcess>(run);
  }

  // Nothing of RemoteAccess's own was made or written back.
  void ExpectNoRecordFiles() {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(bbs_.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_NE(name, "EXITINFO.BBS");
      EXPECT_NE(name, "USERON.BBS");
    }
  }
};

TEST_F(Door32RunTest, ATelnetCallerOnTheSocketItNamesAddsALine) {
  bbs_.Write("door32.sys", Door32File("2\r\n3\r\n115200"));
  auto caller = RemoteCaller::OnSocketPair();
  auto door = Start(caller->door_end());
  caller->ReleaseDoorEnd();

  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(*door, *caller, ExitChosen, "the wall with its menu"));
  test::ExpectWallFrame(*door->Dump());
  // The sysop's status line knows the caller, the speed and the time left.
  EXPECT_TRUE(RowShows(*door->Dump(), 24, "Jane Caller")) << ScreenText(door->Dump());
  EXPECT_TRUE(ScreenShows(door->Dump(), "65535")) << ScreenText(door->Dump());
  EXPECT_TRUE(ScreenShows(door->Dump(), "40")) << ScreenText(door->Dump());

  ASSERT_NO_FATAL_FAILURE(AddWallLine(*door, *caller, "from a door32 host", 9));
  caller->Send("\r");
  EXPECT_EQ(caller->WaitForExit(*door, kScreenWait), 0);
  EXPECT_TRUE(caller->line_closed());
  EXPECT_EQ(bbs_.Read("doors/QUELM.DAT"), "14:from a door32 host\r\n");
  ExpectNoRecordFiles();
  // The log, if anything was logged, lies beside the door.
  EXPECT_FALSE(bbs_.Exists("YARV.LOG"));
}

// A host run from the sysop's terminal: that terminal is the door's
// controlling terminal and standard streams, the caller is on the socket
// DOOR32.SYS names, so the terminal is the sysop's and shows the local screen.
TEST_F(Door32RunTest, TheSysopsTerminalOnTheStandardStreamsShowsTheLocalScreen) {
  bbs_.Write("DOOR32.SYS", Door32File("2\r\n3\r\n115200"));
  auto caller = RemoteCaller::OnSocketPair();
  auto sysop = RemoteCaller::OnPseudoTerminal();
  ASSERT_TRUE(sysop);
  DoorProcess::Options options;
  options.working_directory = bbs_.path();
  options.program = program_;
  options.environment = {"DOOR_CONSOLE=auto"};
  options.console = false;
  options.caller_descriptor = caller->door_end();
  options.standard_streams = sysop->door_end();
  DoorProcess door(options);
  caller->ReleaseDoorEnd();
  sysop->ReleaseDoorEnd();

  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(door, *caller, ExitChosen, "the wall with its menu"));
  // The sysop's terminal (UTF-8, not the PC's font) shows the menu and the status line.
  ASSERT_TRUE(sysop->WaitUntil(
      door, [&] { return sysop->screen().RowText(24).find("Jane Caller") != std::string::npos; }, kScreenWait))
      << "the sysop's terminal shows the local screen";
  caller->Send("\r");
  EXPECT_EQ(caller->WaitForExit(door, kScreenWait), 0);
}

TEST_F(Door32RunTest, EachCommType) {
  struct Case {
    const char* name;
    std::string lines;             // comm type, handle, speed
    bool pseudo_terminal = false;  // the caller on a terminal, as a serial line
    std::string fossil_com1;       // the sysop's own setting, which wins
  };
  const Case cases[] = {
      {"serial", "1\r\n3\r\n19200", true, ""},
      {"telnet with the sysop's line", "2\r\n99\r\n38400", false, "fd:3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bbs_.Write("DOOR32.SYS", Door32File(c.lines));
    auto caller = c.pseudo_terminal ? RemoteCaller::OnPseudoTerminal() : RemoteCaller::OnSocketPair();
    std::vector<std::string> environment;
    if (!c.fossil_com1.empty()) environment.push_back("FOSSIL_COM1=" + c.fossil_com1);
    auto door = Start(caller->door_end(), environment);
    caller->ReleaseDoorEnd();
    ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(*door, *caller, ExitChosen, "the wall"));
    caller->Send("\r");
    EXPECT_EQ(caller->WaitForExit(*door, kScreenWait), 0);
  }

  // Local: the sysop is the caller, and no line is used.
  bbs_.Write("DOOR32.SYS", Door32File("0\r\n0\r\n0"));
  auto door = Start(-1);
  ASSERT_TRUE(door->WaitUntil([&] { auto d = door->Dump(); return d && ExitChosen(*d); }, kScreenWait))
      << ScreenText(door->Dump());
  door->TypeOnConsole("\r");
  EXPECT_EQ(door->WaitForExit(kScreenWait), 0);
  ExpectNoRecordFiles();
}

TEST_F(Door32RunTest, AConnectionToAPortTheHostOpened) {
  const test::LoopbackListener loopback = test::ListenOnLoopback();
  ASSERT_GE(loopback.descriptor, 0);
  const int listener = loopback.descriptor;
  bbs_.Write("door32.sys", Door32File("2\r\n0\r\n38400"));
  auto door = Start(-1, {"FOSSIL_COM1=connect:127.0.0.1:" + std::to_string(loopback.port)});
  auto caller = RemoteCaller::OnConnection(accept(listener, nullptr, nullptr));
  close(listener);
  ASSERT_TRUE(caller);
  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(*door, *caller, ExitChosen, "the wall"));
  caller->Send("\r");
  EXPECT_EQ(caller->WaitForExit(*door, kScreenWait), 0);
}

// The Node.js host's own file, in its socket mode (the door connects to the
// port the host opened) and in its stdio mode: FOSSIL_COM1 names the line,
// and line 2's -1 is not asked.
TEST_F(Door32RunTest, TheNodeHostsFileWithTheLineFromFossilCom1) {
  {
    SCOPED_TRACE("connect:");
    bbs_.Write("door32.sys", std::string(kNodeHostFile));
    const test::LoopbackListener loopback = test::ListenOnLoopback();
    ASSERT_GE(loopback.descriptor, 0);
    const int listener = loopback.descriptor;
    auto door = Start(-1, {"FOSSIL_COM1=connect:127.0.0.1:" + std::to_string(loopback.port) + ",telnet"});
    // A door that refused the file never connects: no wait for ever.
    pollfd connecting{listener, POLLIN, 0};
    ASSERT_EQ(poll(&connecting, 1, static_cast<int>(std::chrono::milliseconds(kScreenWait).count())), 1)
        << ScreenText(door->Dump());
    auto caller = RemoteCaller::OnConnection(accept(listener, nullptr, nullptr));
    close(listener);
    ASSERT_TRUE(caller);
    ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(*door, *caller, ExitChosen, "the wall"));
    EXPECT_TRUE(RowShows(*door->Dump(), 24, "Jane Caller")) << ScreenText(door->Dump());
    EXPECT_TRUE(ScreenShows(door->Dump(), "546")) << ScreenText(door->Dump());
    caller->Send("\r");
    EXPECT_EQ(caller->WaitForExit(*door, kScreenWait), 0);
  }
  {
    SCOPED_TRACE("stdio");
    bbs_.Write("door32.sys", std::string(kNodeHostFile));
    auto caller = RemoteCaller::OnPseudoTerminal();
    ASSERT_TRUE(caller);
    DoorProcess::Options run = Run({"FOSSIL_COM1=stdio", "DOOR_CONSOLE=none"});
    run.console = false;
    run.caller_descriptor = caller->door_end();
    run.caller_on_standard_streams = true;
    DoorProcess door(run);
    caller->ReleaseDoorEnd();
    ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(door, *caller, ExitChosen, "the wall"));
    caller->Send("\r");
    EXPECT_EQ(caller->WaitForExit(door, kScreenWait), 0);
  }
  ExpectNoRecordFiles();
  EXPECT_FALSE(bbs_.Exists("doors/YARV.LOG")) << bbs_.Read("doors/YARV.LOG");
}

// Without FOSSIL_COM1 the handle must be a socket or a terminal the door
// was given: not -1, not a file that would be read as the caller's keys and
// written into. (Which number the door's own wake pipe gets depends on what
// the harness leaves open; the unit test holds a descriptor opened after the
// start against the record.)
TEST_F(Door32RunTest, AHandleThatIsNoLineEndsTheDoorWithWhy) {
  bbs_.Write("keys", "a file, not a caller\r");
  struct Case {
    std::string handle;
    std::string message;
    bool file_on_3 = false;
  };
  const Case cases[] = {
      {"-1", "DOOR32.SYS names no usable comm handle (line 2: -1) and FOSSIL_COM1 is not set"},
      {"3", "DOOR32.SYS names no usable comm handle (line 2: 3, a regular file)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handle);
    bbs_.Write("door32.sys", "2\r\n" + c.handle + std::string(kNodeHostFile.substr(5)));
    const int file = c.file_on_3 ? open(bbs_.File("keys").c_str(), O_RDWR | O_CLOEXEC) : -1;
    // No console: its terminal would be one more descriptor the door starts with.
    DoorProcess::Options run = Run({});
    run.console = false;
    run.caller_descriptor = file;
    auto door = std::make_unique<DoorProcess>(run);
    if (file >= 0) close(file);
    EXPECT_EQ(door->WaitForExit(kScreenWait), 0);
    EXPECT_NE(bbs_.Read("doors/YARV.LOG").find(c.message), std::string::npos) << bbs_.Read("doors/YARV.LOG");
    std::filesystem::remove(bbs_.File("doors/YARV.LOG"));
  }
  EXPECT_EQ(bbs_.Read("keys"), "a file, not a caller\r") << "nothing written into the file";
  ExpectNoRecordFiles();
}

// A wrapper that converts another host's drop file as the door reads it
// hands the door /dev/fd/63, a pipe: it is read like the file.
TEST_F(Door32RunTest, ADropFileAWrapperWritesIntoAPipe) {
  DoorProcess::Options run = Run({});
  run.program = "/bin/bash";
  run.arguments = {"-c",
                   "DOOR32=<(printf '0\\r\\n-1\\r\\n0\\r\\nSome BBS\\r\\n5\\r\\nJane Caller\\r\\nJaney"
                   "\\r\\n30\\r\\n40\\r\\n1\\r\\n2\\r\\n') exec " +
                       program_};
  DoorProcess door(run);
  ASSERT_TRUE(door.WaitUntil(
      [&] {
        auto d = door.Dump();
        return d && ExitChosen(*d);
      },
      kScreenWait))
      << ScreenText(door.Dump());
  EXPECT_TRUE(RowShows(*door.Dump(), 24, "Jane Caller")) << ScreenText(door.Dump());
  door.TypeOnConsole("\r");
  EXPECT_EQ(door.WaitForExit(kScreenWait), 0);
  ExpectNoRecordFiles();
}

TEST_F(Door32RunTest, ShortOrDamagedFilesEndWithAMessage) {
  struct Case {
    std::string file;
    std::string message;
  };
  const Case cases[] = {
      {"", "DOOR32.SYS is damaged: line 1 (comm type) is missing"},
      {"2\r\n3\r\n38400\r\nSome BBS\r\n", "DOOR32.SYS is damaged: line 5 (user record number) is missing"},
      {Door32File("2\r\nthree\r\n38400"), "DOOR32.SYS names no usable comm handle (line 2: three)"},
      {"\x01\x02\xFF garbage\r\n\r\n", "DOOR32.SYS is damaged: line 3 (baud rate) is missing"},
      {Door32File("2\r\n77\r\n38400"), "(line 2: 77, not open when the door started)"},
  };
  for (const Case& c : cases) {
    bbs_.Write("door32.sys", c.file);
    auto door = Start(-1);
    EXPECT_EQ(door->WaitForExit(kScreenWait), 0) << c.message;
    const std::optional<ScreenDump> dump = door->Dump();
    EXPECT_TRUE(dump && test::ScreenShows(*dump, c.message)) << c.message << ScreenText(dump);
    EXPECT_FALSE(ScreenShows(door->Dump(), "No BBS system detected"));
  }
  ExpectNoRecordFiles();

  // Headless, nobody sees the screen: the message is in the log beside the door.
  bbs_.Write("door32.sys", "2\r\n3\r\n");
  auto door = Start(-1, {"DOOR_CONSOLE=none"});
  EXPECT_EQ(door->WaitForExit(kScreenWait), 0);
  EXPECT_NE(bbs_.Read("doors/YARV.LOG").find("DOOR32.SYS is damaged: line 3 (baud rate) is missing"),
            std::string::npos)
      << bbs_.Read("doors/YARV.LOG");
}

// A RemoteAccess host that also writes DOOR32.SYS: its EXITINFO.BBS is the
// record, as before.
TEST_F(Door32RunTest, WhereExitInfoIsThereNothingChanges) {
  std::string error;
  ASSERT_TRUE(MakeDemoBbs(bbs_.path(), DemoBbsOptions{}, &error)) << error;
  bbs_.Write("door32.sys", Door32File("0\r\n0\r\n0"));
  auto door = Start(-1, DemoBbsEnvironment(bbs_.path(), DemoBbsOptions{}));
  ASSERT_TRUE(door->WaitUntil([&] { auto d = door->Dump(); return d && ExitChosen(*d); }, kScreenWait));
  EXPECT_TRUE(RowShows(*door->Dump(), 24, "Demo Caller")) << ScreenText(door->Dump());
  door->TypeOnConsole("\r");
  EXPECT_EQ(door->WaitForExit(kScreenWait), 0);
  EXPECT_TRUE(bbs_.Exists("EXITINFO.BBS"));

  // The same BBS without EXITINFO.BBS, where the door used to refuse: it
  // runs from DOOR32.SYS, with the configuration it found, and still
  // writes no EXITINFO.BBS.
  std::filesystem::remove(bbs_.File("EXITINFO.BBS"));
  auto again = Start(-1, DemoBbsEnvironment(bbs_.path(), DemoBbsOptions{}));
  ASSERT_TRUE(again->WaitUntil([&] { auto d = again->Dump(); return d && ExitChosen(*d); }, kScreenWait))
      << ScreenText(again->Dump());
  EXPECT_TRUE(RowShows(*again->Dump(), 24, "Jane Caller")) << ScreenText(again->Dump());
  again->TypeOnConsole("\r");
  EXPECT_EQ(again->WaitForExit(kScreenWait), 0);
  EXPECT_FALSE(bbs_.Exists("EXITINFO.BBS"));
}

// A RemoteAccess set-up that lost its CONFIG.RA (RA unset, or naming the
// wrong folder) still leaves its EXITINFO.BBS beside the DOOR32.SYS it
// also writes: the door does not run from that DOOR32.SYS (it would write
// no record back and know none of the BBS's settings), and says where it
// looked.
TEST_F(Door32RunTest, ARemoteAccessSetUpThatLostItsConfigurationSaysWhereItLooked) {
  DemoBbsOptions options;
  options.remote = true;
  const ExitInfoRecord record = DemoExitInfo(options);
  bbs_.Write("door32.sys", "2\r\n-1\r\n38400\r\nRA BBS\r\n1\r\nDemo Caller\r\nDemo\r\n20\r\n60\r\n1\r\n1\r\n");
  bbs_.Write("exitinfo.bbs", std::string(record.bytes().begin(), record.bytes().end()));
  test::TempDir wrong;
  struct Case {
    std::vector<std::string> environment;
    std::string line;
  };
  const Case cases[] = {
      {{}, "RA is not set; no CONFIG.RA in " + bbs_.path()},
      {{"RA=" + wrong.path()},
       "RA gives " + wrong.path() + "; no CONFIG.RA in " + bbs_.path() + " and " + wrong.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> environment = c.environment;
    environment.insert(environment.end(), {"FOSSIL_COM1=stdio", "DOOR_CONSOLE=none"});
    auto door = Start(-1, environment);
    EXPECT_EQ(door->WaitForExit(kScreenWait), 0);
    const std::string log = bbs_.Exists("doors/YARV.LOG") ? bbs_.Read("doors/YARV.LOG") : "";
    EXPECT_NE(log.find("No BBS system detected"), std::string::npos) << log;
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    std::filesystem::remove(bbs_.File("doors/YARV.LOG"));
  }
  EXPECT_EQ(bbs_.Read("exitinfo.bbs"), std::string(record.bytes().begin(), record.bytes().end()));
}

// After a hang-up the RemoteAccess host ends the call and deletes
// EXITINFO.BBS as it exits, often before the door writes it back: the door
// then writes nothing, makes no file and logs only the lost carrier.
TEST_F(Door32RunTest, AHangUpAfterTheBbsRemovedExitInfoLeavesNoWriteBackError) {
  options_.remote = true;
  options_.multi_line = true;
  ASSERT_NO_FATAL_FAILURE(MakeBbs());
  auto caller = RemoteCaller::OnSocketPair();
  DoorProcess::Options run = Run(Environment("fd:3"));
  run.console = false;
  auto door = StartFor(*caller, run);
  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(*door, *caller, ExitChosen, "the wall"));
  std::filesystem::remove(bbs_.File("EXITINFO.BBS"));
  caller->HangUp();
  ASSERT_EQ(door->WaitForExit(test::kExitWait), 0);
  const std::vector<std::string> lines = test::LogLines(bbs_.Read("RA.LOG"));
  ASSERT_EQ(lines.size(), 1u) << bbs_.Read("RA.LOG");
  EXPECT_NE(lines[0].find("Carrier lost."), std::string::npos) << lines[0];
  EXPECT_FALSE(bbs_.Exists("EXITINFO.BBS"));
}

}  // namespace
}  // namespace quelm
