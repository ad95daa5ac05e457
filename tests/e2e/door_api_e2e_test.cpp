// A second door, built on the public API alone, run as a BBS runs a door
// with a caller on a socket: RunDoor starts the session from the drop
// files, the caller's record, line input, the shared file, the log and the
// caller-text path all reach the caller, and the door ends with the BBS's
// record written back.
#include <sys/stat.h>

#include <fstream>
#include <gtest/gtest.h>

#include "support/caller.h"
#include "support/demo_bbs_run.h"
#include "support/door_run.h"
#include "tools/demo_bbs.h"

namespace quelm {
namespace {

using test::RemoteCaller;
using test::ScreenDump;

class DoorApiRunTest : public test::DemoBbsRun {
 protected:
  void SetUp() override {
    DemoBbsRun::SetUp();
    program_ = bbs_.File("doors/onelinerdoor");
    std::ifstream in(QUELM_API_TEST_DOOR, std::ios::binary);
    std::ofstream out(program_, std::ios::binary);
    out << in.rdbuf();
    out.close();
    chmod(program_.c_str(), 0755);
  }
};

TEST_F(DoorApiRunTest, ADoorOnThePublicApiGreetsTakesALineAndLeaves) {
  options_.remote = true;
  options_.caller_name = "Jane Caller";
  options_.time_left = 42;
  ASSERT_NO_FATAL_FAILURE(MakeBbs());
  // Another caller's line that would clear the screen and run a command.
  bbs_.Write("doors/ONELINER.DAT", "`D12,1:\x18touch owned|\r\n");
  auto caller = RemoteCaller::OnSocketPair();
  auto door = StartFor(*caller, Run(Environment("fd:3")));

  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(
      *door, *caller, [](const ScreenDump& d) { return test::ScreenShows(d, "Your line:"); }, "the greeting"));
  EXPECT_TRUE(test::ScreenShows(*door->Dump(), "Hello, Jane Caller! 42 minutes left."))
      << test::ScreenText(door->Dump());
  caller->Send("hi from jane\r");
  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(
      *door, *caller, [](const ScreenDump& d) { return test::ScreenShows(d, "Press a key"); }, "the wall"));
  EXPECT_TRUE(test::ScreenShows(*door->Dump(), "hi from jane")) << test::ScreenText(door->Dump());
  EXPECT_TRUE(test::ScreenShows(*door->Dump(), "Your line: hi from jane")) << test::ScreenText(door->Dump());
  caller->Send("x");
  EXPECT_EQ(caller->WaitForExit(*door, test::kExitWait), 0);

  EXPECT_EQ(bbs_.Read("doors/ONELINER.DAT"), "`D12,1:\x18touch owned|\r\nhi from jane\r\n");
  EXPECT_FALSE(bbs_.Exists("doors/owned"));
  EXPECT_EQ(caller->received().find('\x18'), std::string::npos);
  EXPECT_NE(bbs_.Read("RA.LOG").find("one-liner from Jane Caller\r\n"), std::string::npos) << bbs_.Read("RA.LOG");
  EXPECT_TRUE(bbs_.Exists("EXITINFO.BBS"));
}

}  // namespace
}  // namespace quelm
