// The built door started as hosts that write DOOR.SYS, CHAIN.TXT or
// DORINFO1.DEF alone start it: a node folder holding only that file (no
// CONFIG.RA, no EXITINFO.BBS, no RA variable), the caller on a socket the
// sysop names with FOSSIL_COM1. The caller adds a wall line; nothing of the
// BBS's own record is made or written back. The caller's screen is read by
// libvterm and held against the local screen.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "door/core/exit_info.h"
#include "support/caller.h"
#include "support/demo_bbs_run.h"
#include "support/door_run.h"
#include "support/program_run.h"
#include "support/wall_checks.h"

namespace quelm {
namespace {

using namespace std::string_literals;
using test::DoorProcess;
using test::ExitChosen;
using test::kScreenWait;
using test::RemoteCaller;
using test::RowShows;
using test::ScreenDump;

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

struct Host {
  const char* file_name;  // as the host spells it
  std::string file;
  const char* caller;  // the name the status line shows
  const char* minutes;
};

void PrintTo(const Host& host, std::ostream* out) { *out << host.file_name; }

std::vector<Host> Hosts() {
  std::vector<std::string> door_sys = {
      "COM1:",    "38400",    "8",        "2",  "38400", "Y",        "N",    "Y",  "Y",   "Jane Caller", "Springfield",
      "555-1234", "555-5678", "PW",       "30", "12",    "12/24/26", "2520", "42", "GR",  "24",          "N",
      "1",        "1",        "12/31/99", "12", "Z",     "0",        "0",    "0",  "1000"};
  std::vector<std::string> chain(32, "0");
  chain[1] = "Janey";
  chain[2] = "Jane Caller";
  chain[13] = "1";       // ANSI
  chain[14] = "1";       // remote
  chain[15] = "2580.0";  // seconds left: 43 minutes
  chain[20] = "1";       // COM1
  chain[31] = "2";
  const std::vector<std::string> dor_info = {
      "Some BBS", "The", "Sysop", "COM1", "38400 BAUD,N,8,1", "0", "JANE", "CALLER", "Here", "1", "30", "44", "-1"};
  return {
      {"door.sys", Lines(door_sys), "Jane Caller", "42"},
      {"chain.txt", Lines(chain), "Jane Caller", "43"},
      {"dorinfo1.def", Lines(dor_info), "JANE CALLER", "44"},
  };
}

class DropFormatsRunTest : public test::DemoBbsRun, public ::testing::WithParamInterface<Host> {
 protected:
  // Nothing of RemoteAccess's own was made or written back.
  void ExpectNoRecordFiles() {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(bbs_.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_NE(name, "EXITINFO.BBS");
      EXPECT_NE(name, "USERON.BBS");
    }
  }
};

TEST_P(DropFormatsRunTest, ACallerAddsALine) {
  const Host& host = GetParam();
  bbs_.Write(host.file_name, host.file);
  auto caller = RemoteCaller::OnSocketPair();
  auto door = StartFor(*caller, Run({"FOSSIL_COM1=fd:3,telnet"}));

  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(*door, *caller, ExitChosen, "the wall with its menu"));
  test::ExpectWallFrame(*door->Dump());
  // The sysop's status line knows the caller and the time left.
  EXPECT_TRUE(RowShows(*door->Dump(), 24, host.caller)) << ScreenText(door->Dump());
  EXPECT_TRUE(RowShows(*door->Dump(), 24, host.minutes) || RowShows(*door->Dump(), 25, host.minutes))
      << ScreenText(door->Dump());

  const std::string line = "from a "s + host.file_name + " host";
  ASSERT_NO_FATAL_FAILURE(AddWallLine(*door, *caller, line));
  caller->Send("\r");
  EXPECT_EQ(caller->WaitForExit(*door, kScreenWait), 0);
  EXPECT_EQ(bbs_.Read("doors/QUELM.DAT"), "14:" + line + "\r\n");
  ExpectNoRecordFiles();
}

// The wall started through quelm-demo-bbs for every format, in the layout
// the tool writes (the new ones for node 2: DORINFO2.DEF): the caller adds
// a line, and only EXITINFO.BBS's set leaves an EXITINFO.BBS behind.
TEST_F(DropFormatsRunTest, TheWallStartedThroughTheDemoBbsTakesALine) {
  struct Case {
    const char* format;
    const char* node;
  };
  for (const Case& c :
       {Case{"exitinfo", "1"}, Case{"door32", "1"}, Case{"doorsys", "2"}, Case{"chain", "2"}, Case{"dorinfo", "2"}}) {
    const std::string format = c.format;
    SCOPED_TRACE(format);
    std::filesystem::remove(bbs_.File("doors/QUELM.DAT"));
    auto caller = RemoteCaller::OnSocketPair();
    DoorProcess::Options run = Run({});
    run.program = QUELM_DEMO_BBS_BINARY;
    const std::string node = "node-" + format;
    run.arguments = {bbs_.File(node), "--remote", "--node", c.node,   "--drop-file",
                     format,          "--line",   "fd:3",   "--door", program_};
    auto door = StartFor(*caller, run);

    ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(*door, *caller, ExitChosen, "the wall with its menu"));
    EXPECT_TRUE(RowShows(*door->Dump(), 24, "Demo Caller")) << ScreenText(door->Dump());
    ASSERT_NO_FATAL_FAILURE(AddWallLine(*door, *caller, "from the demo BBS"));
    caller->Send("\r");
    EXPECT_EQ(caller->WaitForExit(*door, kScreenWait), 0);
    EXPECT_EQ(bbs_.Read("doors/QUELM.DAT"), "14:from the demo BBS\r\n");
    bool exit_info = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(bbs_.File(node))) {
      exit_info = exit_info || entry.path().filename().string() == "EXITINFO.BBS";
    }
    EXPECT_EQ(exit_info, format == "exitinfo");
  }
}

// DROPFILE names the drop file, of the format its name says, and wins over
// the files in the folder; a damaged file ends the start with its line
// named, on the local screen and in the log of a headless door.
TEST_F(DropFormatsRunTest, ANamedFileWinsAndADamagedOneIsNamed) {
  const std::vector<Host> hosts = Hosts();
  bbs_.Write("door.sys", hosts[0].file);
  std::filesystem::create_directory(bbs_.File("drop"));
  bbs_.Write("drop/DorInfo5.Def", hosts[2].file);
  {
    auto caller = RemoteCaller::OnSocketPair();
    auto door = StartFor(*caller, Run({"FOSSIL_COM1=fd:3,telnet", "DROPFILE=" + bbs_.File("drop/DorInfo5.Def")}));
    ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(*door, *caller, ExitChosen, "the wall with its menu"));
    EXPECT_TRUE(RowShows(*door->Dump(), 24, "JANE CALLER")) << ScreenText(door->Dump());
    caller->Send("\r");
    EXPECT_EQ(caller->WaitForExit(*door, kScreenWait), 0);
  }
  const struct {
    std::vector<std::string> environment;
    std::string message;
  } cases[] = {
      {{"DROPFILE=" + bbs_.File("drop/notes.txt")}, "DROPFILE names no drop file the door reads"},
      {{"DROPFILE=" + bbs_.File("drop/CHAIN.TXT")}, "Error opening CHAIN.TXT!"},
      {{}, "DOOR.SYS is damaged: line 15 (security level) is not valid"},
  };
  std::string damaged = hosts[0].file;
  damaged.replace(damaged.find("\r\nPW\r\n30\r\n"), 10, "\r\nPW\r\nxx\r\n");
  bbs_.Write("door.sys", damaged);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> environment = c.environment;
    environment.push_back("DOOR_CONSOLE=none");
    DoorProcess::Options run = Run(environment);
    run.console = false;
    DoorProcess door(run);
    EXPECT_EQ(door.WaitForExit(kScreenWait), 0);
    EXPECT_NE(bbs_.Read("doors/YARV.LOG").find(c.message), std::string::npos) << bbs_.Read("doors/YARV.LOG");
  }
  ExpectNoRecordFiles();
}

// The RemoteAccess-compatible host writes exitinfo.bbs, dorinfo1.def,
// door.sys and door32.sys at once: the door goes by EXITINFO.BBS, as it
// always has, and writes it back.
TEST_F(DropFormatsRunTest, TheRemoteAccessHostsFourFilesAtOnce) {
  options_.remote = true;
  options_.lower_case_names = true;
  ASSERT_NO_FATAL_FAILURE(MakeBbs());
  for (const Host& host : Hosts()) {
    if (std::string_view(host.file_name) == "door.sys") bbs_.Write(host.file_name, host.file);
  }
  bbs_.Write("door32.sys", "2\r\n-1\r\n38400\r\nBBS\r\n1\r\nJane Caller\r\nJaney\r\n30\r\n40\r\n1\r\n2\r\n");
  const std::string exit_info = bbs_.Read("exitinfo.bbs");
  auto caller = RemoteCaller::OnSocketPair();
  auto door = StartFor(*caller, Run(Environment("fd:3")));
  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(*door, *caller, ExitChosen, "the wall with its menu"));
  EXPECT_TRUE(RowShows(*door->Dump(), 24, "Demo Caller")) << ScreenText(door->Dump());
  caller->Send("\r");
  EXPECT_EQ(caller->WaitForExit(*door, kScreenWait), 0);
  const std::string written = bbs_.Read("exitinfo.bbs");
  ASSERT_EQ(written.size(), exit_info.size());
  EXPECT_NE(written.substr(ExitInfoRecord::kWrittenAt.offset, 6),
            exit_info.substr(ExitInfoRecord::kWrittenAt.offset, 6))
      << "written back";
  EXPECT_FALSE(bbs_.Exists("EXITINFO.BBS"));
}

INSTANTIATE_TEST_SUITE_P(Hosts, DropFormatsRunTest, ::testing::ValuesIn(Hosts()),
                         [](const ::testing::TestParamInfo<Host>& host) {
                           std::string name;
                           for (const char* c = host.param.file_name; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace quelm
