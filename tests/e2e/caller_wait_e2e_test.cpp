// The built door waiting for its caller on listen:, as a sysop trying it out
// starts it: a termination signal, or Ctrl-C or Esc at the sysop's
// keyboard, ends the wait, and the door ends through its exit procedure
// (the log says why, EXITINFO.BBS is written back) instead of waiting on or
// being killed.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/caller.h"
#include "support/demo_bbs_run.h"
#include "support/door_run.h"
#include "support/program_run.h"
#include "tools/demo_bbs.h"

namespace quelm {
namespace {

using test::DoorProcess;
using test::kExitWait;
using test::kScreenWait;

enum class End { kSigterm, kSighup, kCtrlC, kEscape };

struct EndCase {
  const char* name;
  End end;
};

class CallerWaitRunTest : public test::DemoBbsRun, public ::testing::WithParamInterface<EndCase> {};

TEST_P(CallerWaitRunTest, TheWaitOnListenEndsThroughTheExitProcedure) {
  options_.remote = true;
  ASSERT_NO_FATAL_FAILURE(MakeBbs());
  // Written back shows as a new time on the record.
  const std::filesystem::path record = bbs_.File("EXITINFO.BBS");
  const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  std::filesystem::last_write_time(record, long_ago);

  const uint16_t port = test::FreeLoopbackPort();
  ASSERT_NE(port, 0);
  const std::string line = "listen:127.0.0.1:" + std::to_string(port);
  DoorProcess door(Run(Environment(line + ",telnet")));
  ASSERT_TRUE(test::WaitForLoopbackListener(port, kScreenWait)) << "the door never listened on port " << port;
  switch (GetParam().end) {
    case End::kSigterm: door.Signal(SIGTERM); break;
    case End::kSighup: door.Signal(SIGHUP); break;  // the sysop's terminal went: no caller hung up
    case End::kCtrlC: door.TypeOnConsole("\x03"); break;
    case End::kEscape: door.TypeOnConsole("\x1b"); break;
  }
  EXPECT_EQ(door.WaitForExit(kExitWait), 0) << "the door still waits for a caller";
  const std::string log = bbs_.Exists("RA.LOG") ? bbs_.Read("RA.LOG") : "";
  const bool signalled = GetParam().end == End::kSigterm || GetParam().end == End::kSighup;
  const std::string why =
      signalled ? "Terminated by signal.\r\n" : line + ": the sysop ended the wait for a caller\r\n";
  EXPECT_NE(log.find(why), std::string::npos) << log;
  EXPECT_EQ(log.find("Unable to initialize fossil driver!!"), std::string::npos) << log;
  EXPECT_EQ(log.find("Carrier lost."), std::string::npos) << log;
  EXPECT_GT(std::filesystem::last_write_time(record), long_ago) << "EXITINFO.BBS was not written back";
}

INSTANTIATE_TEST_SUITE_P(Ends, CallerWaitRunTest,
                         ::testing::Values(EndCase{"Sigterm", End::kSigterm}, EndCase{"Sighup", End::kSighup},
                                           EndCase{"CtrlC", End::kCtrlC}, EndCase{"Escape", End::kEscape}),
                         [](const ::testing::TestParamInfo<EndCase>& end) { return end.param.name; });

}  // namespace
}  // namespace quelm
