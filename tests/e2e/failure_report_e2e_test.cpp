// Where a sysop reads why the door ended before its session was under way:
// on the terminal once the door has given it back (whichever way the
// console was chosen), on a standard error that is a file or a pipe, in the
// log always, and never on the caller's terminal.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <netinet/in.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/caller.h"
#include "support/demo_bbs_run.h"
#include "support/door_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/wall_checks.h"

namespace quelm {
namespace {

using test::DoorProcess;
using test::kExitWait;
using test::LogLines;
using test::RemoteCaller;

constexpr const char* kNoBbs = "\xE2\x96\xA0 No BBS system detected, halting !";  // with "■" in UTF-8

// What the terminal showed after the door left its alternate screen (all
// of it when the door never took one).
std::string AfterTheDoorsScreen(const std::string& received) {
  const size_t left = received.rfind("\x1b[?1049l");
  return left == std::string::npos ? received : received.substr(left);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The door run by hand from the sysop's terminal in a folder with nothing
// set up: that terminal is its controlling terminal and standard streams.
// The console waits for the session (never opened) or, with DOOR_CONSOLE
// naming the terminal, is opened at once and draws the message on the
// alternate screen; either way the terminal shows it once the door is gone.
TEST(FailureReportRunTest, NothingSetUpShowsTheMessageOnTheSysopsTerminalAfterTheEnd) {
  for (const bool console_named : {false, true}) {
    SCOPED_TRACE(console_named ? "DOOR_CONSOLE names the terminal" : "DOOR_CONSOLE unset");
    test::TempDir folder;
    const std::string program = test::InstallDoor(folder);
    auto sysop = RemoteCaller::OnPseudoTerminal();
    ASSERT_TRUE(sysop);
    sysop->UseUtf8Terminal();
    DoorProcess::Options options;
    options.working_directory = folder.path();
    options.program = program;
    options.environment = {console_named ? std::string("DOOR_CONSOLE=") + ttyname(sysop->door_end())
                                         : std::string("DOOR_CONSOLE=auto")};
    options.console = false;
    options.standard_streams = sysop->door_end();
    DoorProcess door(options);
    sysop->ReleaseDoorEnd();
    ASSERT_EQ(sysop->WaitForExit(door, kExitWait), 0);

    const std::string detail =
        "RA is not set and the current folder " + folder.path() + " has no CONFIG.RA (nor a drop file of another format)";
    const std::string after = AfterTheDoorsScreen(sysop->received());
    EXPECT_EQ(Count(after, std::string(kNoBbs) + "\r\n" + detail + "\r\n"), 1u) << sysop->received();
    bool shown = false;
    for (int row = 1; row <= 25; ++row) shown = shown || sysop->screen().RowText(row).find(kNoBbs) != std::string::npos;
    EXPECT_TRUE(shown) << "on the terminal's screen, not only sent";
    const std::vector<std::string> lines = LogLines(folder.Read("doors/YARV.LOG"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(" RA01 \xFE No BBS system detected, halting !\r\n")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" RA01 " + detail + "\r\n")) << lines[1];
  }
}

// Headless, standard error a pipe (as a service manager's journal takes
// it), and the log cannot be written: standard error gets the message and
// the log's path with the reason.
TEST(FailureReportRunTest, AHeadlessDoorWhoseLogCannotBeWrittenTellsStandardError) {
  test::TempDir folder;
  const std::string program = test::InstallDoor(folder);
  ASSERT_EQ(mkdir(folder.File("doors/YARV.LOG").c_str(), 0755), 0);  // a log the door cannot open, even as root
  int error_pipe[2];
  ASSERT_EQ(pipe2(error_pipe, O_CLOEXEC), 0);
  DoorProcess::Options options;
  options.working_directory = folder.path();
  options.program = program;
  options.console = false;
  options.standard_streams = error_pipe[1];
  DoorProcess door(options);
  close(error_pipe[1]);
  ASSERT_EQ(door.WaitForExit(kExitWait), 0);

  std::string errors;
  char buffer[4096];
  for (ssize_t n; (n = read(error_pipe[0], buffer, sizeof buffer)) > 0;) errors.append(buffer, static_cast<size_t>(n));
  close(error_pipe[0]);
  EXPECT_EQ(errors, std::string(kNoBbs) + "\nRA is not set and the current folder " + folder.path() +
                        " has no CONFIG.RA (nor a drop file of another format)\nThe log is not written: " + folder.File("doors/YARV.LOG") +
                        ": Is a directory\n");
}

class FailureReportBbsTest : public test::DemoBbsRun {
 protected:
  void SetUp() override {
    DemoBbsRun::SetUp();
    options_.remote = true;
    options_.multi_line = true;
  }
};

// A listen: port another program holds: the address and the system's
// reason, in the log and on the sysop's terminal after the end.
TEST_F(FailureReportBbsTest, ATakenPortIsNamedWithTheReason) {
  ASSERT_NO_FATAL_FAILURE(MakeBbs());
  const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string line = "listen:127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  auto sysop = RemoteCaller::OnPseudoTerminal();
  ASSERT_TRUE(sysop);
  sysop->UseUtf8Terminal();
  DoorProcess::Options options = Run(Environment(line + ",telnet"));
  options.environment.push_back("DOOR_CONSOLE=auto");
  options.console = false;
  options.standard_streams = sysop->door_end();
  DoorProcess door(options);
  sysop->ReleaseDoorEnd();
  ASSERT_EQ(sysop->WaitForExit(door, kExitWait), 0);
  close(holder);

  const std::string detail = line + ": Address already in use";
  const std::vector<std::string> lines = LogLines(bbs_.Read("RA.LOG"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with(" RA01 Unable to initialize fossil driver!!\r\n")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" RA01 " + detail + "\r\n")) << lines[1];
  const std::string after = AfterTheDoorsScreen(sysop->received());
  EXPECT_NE(after.find("Unable to initialize fossil driver!!\r\n" + detail + "\r\n"), std::string::npos)
      << sysop->received();
}

}  // namespace
}  // namespace quelm
