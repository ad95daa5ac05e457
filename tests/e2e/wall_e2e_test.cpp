// The built program run as a sysop runs it: in a folder of its own, with
// its console on a pseudo-terminal, driven by the keys an xterm sends. The
// local screen is checked against the wall's tables, and the sysop's
// terminal (read by an independent emulator) against the local screen.
#include <sys/stat.h>

#include <fstream>
#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/wall_checks.h"

namespace quelm {
namespace {

using namespace std::chrono_literals;
using test::DoorProcess;

class WallRunTest : public ::testing::Test {
 protected:
  void SetUp() override { program_ = test::InstallDoor(bbs_); }

  std::unique_ptr<DoorProcess> Start() {
    DoorProcess::Options options;
    options.working_directory = bbs_.path();
    options.program = program_;
    options.environment = test::LocalSessionEnvironment(bbs_);
    return std::make_unique<DoorProcess>(options);
  }

  static bool MenuShown(DoorProcess& door) {
    const auto dump = door.Dump();
    return dump && dump->RowText(22).find("         EXIT         ") != std::string::npos;
  }

  test::TempDir bbs_;
  std::string program_;
};

TEST_F(WallRunTest, FirstRunDrawsAnEmptyWallAndExitLeavesAnEmptyFile) {
  auto door = Start();
  ASSERT_TRUE(door->WaitUntil([&] { return MenuShown(*door); }, 20s));
  const test::ScreenDump dump = *door->Dump();
  test::ExpectWallFrame(dump);
  for (int row = 9; row <= 20; ++row) EXPECT_EQ(dump.RowText(row).substr(3, 73), std::string(73, ' ')) << row;
  door->SettleConsole();
  test::ExpectTerminalShowsScreen(door->console_screen(), dump, 23);
  door->TypeOnConsole("\r");
  EXPECT_EQ(door->WaitForExit(20s), 0);
  const test::ScreenDump credits = *door->Dump();
  EXPECT_EQ(credits.RowText(1).substr(0, 36), "ZuK!Quelm vi.2   Coded By TuRBaLoGiK");
  EXPECT_EQ(credits.RowText(2).substr(0, 22), "Another ZuK Production");
  EXPECT_EQ(credits.At(1, 1).attribute, 4);
  EXPECT_EQ(credits.At(18, 1).attribute, 2);
  EXPECT_EQ(credits.At(1, 2).attribute, 7);
  EXPECT_TRUE(credits.cursor_visible);
  EXPECT_EQ(bbs_.Read("doors/QUELM.DAT"), "");
}

TEST_F(WallRunTest, LinesAreFlashedInCentredInTheirColours) {
  bbs_.Write("doors/QUELM.DAT", "12:hello\r\n7:x\r\n21:blinking magenta\r\n0:invisible\r\n");
  auto door = Start();
  ASSERT_TRUE(door->WaitUntil([&] { return MenuShown(*door); }, 20s));
  const test::ScreenDump dump = *door->Dump();
  test::ExpectWallFrame(dump);
  test::ExpectWallLine(dump, 9, "hello", 12);
  test::ExpectWallLine(dump, 10, "x", 7);
  test::ExpectWallLine(dump, 11, "blinking magenta", 0x85);
  test::ExpectWallLine(dump, 12, "invisible", 0);
  door->SettleConsole();
  test::ExpectTerminalShowsScreen(door->console_screen(), dump, 23);
  door->TypeOnConsole("\r");
  EXPECT_EQ(door->WaitForExit(20s), 0);
}

TEST_F(WallRunTest, TwoLinesAddedAndAnEmptyEntryLeaveBothLinesOnce) {
  auto door = Start();
  ASSERT_TRUE(door->WaitUntil([&] { return MenuShown(*door); }, 20s));
  door->TypeOnConsole("\x1b[D\r");  // Left, Enter: NEW LINE
  ASSERT_TRUE(door->WaitUntil([&] { auto d = door->Dump(); return d && d->RowText(11).find("Enter Line") != std::string::npos; }, 10s));
  door->TypeOnConsole("first line from the sysop\r");
  ASSERT_TRUE(door->WaitUntil([&] { auto d = door->Dump(); return d && d->RowText(19).find("Choose Color") != std::string::npos; }, 10s));
  door->SettleConsole();
  test::ExpectTerminalShowsScreen(door->console_screen(), *door->Dump(), 23);
  door->TypeOnConsole("0\r");  // outside 1..14: wiped and asked again
  door->TypeOnConsole("9\r");
  ASSERT_TRUE(door->WaitUntil([&] { return MenuShown(*door); }, 20s));
  test::ExpectWallLine(*door->Dump(), 9, "first line from the sysop", 9);

  door->TypeOnConsole("\x1bOD\r");  // Left in application mode
  ASSERT_TRUE(door->WaitUntil([&] { auto d = door->Dump(); return d && d->RowText(11).find("Enter Line") != std::string::npos; }, 10s));
  door->TypeOnConsole("second`line\r14\r");
  ASSERT_TRUE(door->WaitUntil([&] { return MenuShown(*door) && door->Dump()->RowText(10).find("second") != std::string::npos; }, 20s));

  door->TypeOnConsole("\x1b[D\r\r");  // NEW LINE, then nothing entered
  ASSERT_TRUE(door->WaitUntil([&] { auto d = door->Dump(); return d && d->RowText(20).find("No Line Entered") != std::string::npos; }, 10s));
  ASSERT_TRUE(door->WaitUntil([&] { return MenuShown(*door); }, 20s));
  door->TypeOnConsole("\r");
  EXPECT_EQ(door->WaitForExit(20s), 0);
  EXPECT_EQ(bbs_.Read("doors/QUELM.DAT"), "9:first line from the sysop\r\n14:second`line\r\n");
}

}  // namespace
}  // namespace quelm
