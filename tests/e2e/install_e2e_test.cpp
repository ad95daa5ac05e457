// The door as a packager installs it: `cmake --install` into a scratch
// prefix, the demo BBS made by the installed tool, and the door started
// through the bin/ link a sysop puts on the PATH. The wall must land in the
// program's own folder, not beside the link.
#include <sys/wait.h>

#include <cstdlib>
#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

using namespace std::chrono_literals;
using test::DoorProcess;

int RunCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InstalledDoorTest, RunsThroughItsLinkAndKeepsTheWallInItsOwnFolder) {
  test::TempDir root;
  const std::string prefix = root.File("usr");
  const std::string bbs = root.File("bbs");
  ASSERT_EQ(RunCommand("'" QUELM_CMAKE_COMMAND "' --install '" QUELM_BUILD_DIRECTORY "' --prefix '" + prefix + "' >/dev/null"), 0);
  ASSERT_EQ(RunCommand("'" + prefix + "/bin/quelm-demo-bbs' '" + bbs + "' >/dev/null"), 0);

  DoorProcess::Options options;
  options.working_directory = bbs;
  options.program = prefix + "/bin/quelm";
  options.environment = {"RA=" + bbs};
  DoorProcess door(options);
  const auto at_menu = [&] {
    const auto dump = door.Dump();
    return dump && dump->RowText(22).find("         EXIT         ") != std::string::npos;
  };
  ASSERT_TRUE(door.WaitUntil(at_menu, 20s)) << test::ScreenText(door.Dump());
  door.TypeOnConsole("\x1b[D\r");  // NEW LINE
  ASSERT_TRUE(door.WaitUntil([&] { auto d = door.Dump(); return d && d->RowText(11).find("Enter Line") != std::string::npos; }, 10s));
  door.TypeOnConsole("from the installed door\r3\r");
  ASSERT_TRUE(door.WaitUntil([&] { return at_menu() && door.Dump()->RowText(9).find("installed") != std::string::npos; }, 20s));
  door.TypeOnConsole("\r");
  EXPECT_EQ(door.WaitForExit(20s), 0);

  EXPECT_EQ(root.Read("usr/lib/quelm/QUELM.DAT"), "3:from the installed door\r\n");
  EXPECT_FALSE(root.Exists("usr/bin/QUELM.DAT"));
}

}  // namespace
}  // namespace quelm
