// The built program run as a sysop runs it: in a folder of its own, with
// its console on a pseudo-terminal, driven by the keys an xterm sends. The
// local screen is checked against the wall's tables, and the sysop's
// terminal (read by an independent emulator) against the local screen.
#include <sys/stat.h>

#include <filesystem>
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

  std::unique_ptr<DoorProcess> Start(const std::string& program = "") {
    DoorProcess::Options options;
    options.working_directory = bbs_.path();
    options.program = program.empty() ? program_ : program;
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

// Two door folders share one wall: each QUELM.DAT is a link to the file in
// a third folder. A line added through either door lands in that file, the
// links stay links, and the lock lies beside the shared file.
TEST_F(WallRunTest, TwoDoorFoldersSharingOneWallThroughLinksBothAddToIt) {
  namespace fs = std::filesystem;
  fs::create_directories(bbs_.File("shared"));
  fs::create_directories(bbs_.File("doors2"));
  bbs_.Write("shared/QUELM.DAT", "1:first\r\n");
  ASSERT_EQ(chmod(bbs_.File("shared/QUELM.DAT").c_str(), 0664), 0);
  const std::string second_program = bbs_.File("doors2/quelm");
  fs::copy_file(program_, second_program);
  for (const char* door : {"doors", "doors2"}) {
    fs::create_symlink("../shared/QUELM.DAT", bbs_.File(std::string(door) + "/QUELM.DAT"));
  }
  const std::pair<std::string, std::string> runs[] = {{program_, "from the first door"},
                                                      {second_program, "from the second door"}};
  int row = 10;  // the row of the new line, under the lines before it
  for (const auto& run : runs) {
    const std::string& line = run.second;
    auto door = Start(run.first);
    ASSERT_TRUE(door->WaitUntil([&] { return MenuShown(*door); }, 20s));
    door->TypeOnConsole("\x1b[D\r");  // Left, Enter: NEW LINE
    ASSERT_TRUE(door->WaitUntil([&] { auto d = door->Dump(); return d && d->RowText(11).find("Enter Line") != std::string::npos; }, 10s));
    door->TypeOnConsole(line + "\r");
    ASSERT_TRUE(door->WaitUntil([&] { auto d = door->Dump(); return d && d->RowText(19).find("Choose Color") != std::string::npos; }, 10s));
    door->TypeOnConsole("9\r");
    ASSERT_TRUE(door->WaitUntil([&] { return MenuShown(*door) && door->Dump()->RowText(row).find(line) != std::string::npos; }, 20s));
    door->TypeOnConsole("\r");
    EXPECT_EQ(door->WaitForExit(20s), 0);
    ++row;
  }
  EXPECT_EQ(bbs_.Read("shared/QUELM.DAT"), "1:first\r\n9:from the first door\r\n9:from the second door\r\n");
  for (const char* door : {"doors", "doors2"}) {
    EXPECT_TRUE(fs::is_symlink(bbs_.File(std::string(door) + "/QUELM.DAT"))) << door;
    EXPECT_FALSE(bbs_.Exists(std::string(door) + "/QUELM.LCK")) << door;
  }
  EXPECT_TRUE(bbs_.Exists("shared/QUELM.LCK"));
  EXPECT_FALSE(bbs_.Exists("shared/QUELM.NEW"));
  EXPECT_EQ(fs::status(bbs_.File("shared/QUELM.DAT")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write |
                fs::perms::others_read);
}

}  // namespace
}  // namespace quelm
