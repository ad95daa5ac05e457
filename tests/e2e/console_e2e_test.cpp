// The sysop's real terminal with the built door: a window too small for the
// screen shows one line saying so, and the whole screen comes back the
// moment the window is large enough, while the door runs on.
#include <gtest/gtest.h>

#include "support/caller.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/wall_checks.h"

namespace quelm {
namespace {

using namespace std::chrono_literals;
using test::DoorProcess;

TEST(ConsoleRunTest, ASmallWindowShowsTheNoticeAndALargeEnoughOneTheWall) {
  test::TempDir bbs;
  DoorProcess::Options options;
  options.working_directory = bbs.path();
  options.program = test::InstallDoor(bbs);
  options.environment = test::LocalSessionEnvironment(bbs);
  DoorProcess door(options);
  const auto menu_shown = [&] {
    const auto dump = door.Dump();
    return dump && dump->RowText(22).find("         EXIT         ") != std::string::npos;
  };
  ASSERT_TRUE(door.WaitUntil(menu_shown, 20s));

  door.ResizeConsole(70, 20);
  const std::string notice = "Quelm needs 80 x 25; this terminal is 70 x 20";
  ASSERT_TRUE(door.WaitUntil([&] { return door.console_screen().RowText(1).starts_with(notice); }, 20s))
      << door.console_screen().RowText(1);
  door.SettleConsole();
  EXPECT_EQ(door.console_screen().RowText(1).find_last_not_of(' ') + 1, notice.size());
  for (int row = 2; row <= 25; ++row) {
    EXPECT_EQ(door.console_screen().RowText(row).find_first_not_of(' '), std::string::npos) << row;
  }
  EXPECT_TRUE(door.running());

  door.ResizeConsole(80, 25);
  EXPECT_TRUE(door.WaitUntil([&] { return test::CallerShowsScreen(door.console_screen(), *door.Dump(), 25); }, 20s))
      << test::CallerShowsScreen(door.console_screen(), *door.Dump(), 25);
  door.TypeOnConsole("\r");
  EXPECT_EQ(door.WaitForExit(20s), 0);
}

}  // namespace
}  // namespace quelm
