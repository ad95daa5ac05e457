// The built program run as a sysop runs it: in a folder of its own, with
// its console on a pseudo-terminal, driven by the keys an xterm sends. The
// local screen is checked against the wall's tables, and the sysop's
// terminal (read by an independent emulator) against the local screen.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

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

// A QUELM.LCK planted by another user of the door's folder, as a link to a
// file of the door user's own (mode 0600): the door run as a BBS runs it,
// the caller adding a line. The file keeps its owner and mode, the line is
// not saved, the log says why, and the door ends with run-time error 5.
class PlantedLockRunTest : public test::DemoBbsRun {
 protected:
  void ExpectRefused(bool as_nobody);
};

void PlantedLockRunTest::ExpectRefused(bool as_nobody) {
  namespace fs = std::filesystem;
  constexpr uid_t kNobody = 65534;
  options_.remote = true;
  ASSERT_NO_FATAL_FAILURE(MakeBbs());
  test::TempDir elsewhere;
  if (as_nobody) {
    // Everything the door uses is the ordinary user's to read and write.
    for (const std::string& folder : {bbs_.path(), elsewhere.path()}) {
      ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        ASSERT_EQ(chmod(entry.path().c_str(), 0777), 0);
      }
    }
  }
  bbs_.Write("doors/QUELM.DAT", "1:wall\r\n");
  ASSERT_EQ(chmod(bbs_.File("doors/QUELM.DAT").c_str(), 0666), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(bbs_.File("doors/QUELM.DAT").c_str(), 4321, 4322), 0);
  }
  elsewhere.Write("victim", "untouched");
  ASSERT_EQ(chmod(elsewhere.File("victim").c_str(), 0600), 0);
  const uid_t victim_owner = as_nobody ? kNobody : geteuid();
  ASSERT_EQ(chown(elsewhere.File("victim").c_str(), victim_owner, victim_owner), 0);
  fs::create_symlink(elsewhere.File("victim"), bbs_.File("doors/QUELM.LCK"));

  DoorProcess::Options run = Run(Environment("fd:3"));
  run.console = false;
  if (as_nobody) {
    run.arguments = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", run.program};
    run.program = "/usr/bin/setpriv";
  }
  auto caller = test::RemoteCaller::OnSocketPair();
  auto door = StartFor(*caller, run);
  ASSERT_NO_FATAL_FAILURE(WaitForScreen(*door, *caller, test::ExitChosen, "the menu"));
  caller->Send(std::string(test::xterm::kLeft) + "\r");
  ASSERT_NO_FATAL_FAILURE(WaitForScreen(
      *door, *caller, [](const test::ScreenDump& d) { return test::RowShows(d, 11, "Enter Line"); }, "the entry"));
  caller->Send("never saved\r");
  ASSERT_NO_FATAL_FAILURE(WaitForScreen(
      *door, *caller, [](const test::ScreenDump& d) { return test::RowShows(d, 19, "Choose Color"); }, "the colours"));
  caller->Send("9\r");
  EXPECT_EQ(caller->WaitForExit(*door, test::kExitWait), platform::kAccessDenied);

  EXPECT_EQ(bbs_.Read("doors/QUELM.DAT"), "1:wall\r\n");
  const std::string log = bbs_.Read("RA.LOG");
  EXPECT_NE(log.find(bbs_.File("doors/QUELM.LCK") + " is a link or not a regular file: the wall is not saved"),
            std::string::npos)
      << log;
  struct stat victim {};
  ASSERT_EQ(stat(elsewhere.File("victim").c_str(), &victim), 0);
  EXPECT_EQ(victim.st_mode & 07777, 0600u);
  EXPECT_EQ(victim.st_uid, victim_owner);
  EXPECT_EQ(elsewhere.Read("victim"), "untouched");
  EXPECT_TRUE(fs::is_symlink(bbs_.File("doors/QUELM.LCK")));
}

TEST_F(PlantedLockRunTest, IsRefusedByADoorRunAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "a door run as root needs the tests to run as root";
  ExpectRefused(false);
}

TEST_F(PlantedLockRunTest, IsRefusedByADoorRunAsAnOrdinaryUser) {
  // As root, the door is run as nobody through setpriv; otherwise the tests'
  // own user is an ordinary one.
  ExpectRefused(geteuid() == 0);
}

// A plain-text caller on a line, as a BBS runs the door for one. Plain text
// cannot move the cursor up, so the wall's lines come under the frame, once
// each and in order, and the menu on the row after them. The local screen,
// the model of the caller's, holds the same rows; it scrolls at its own
// bottom row (23, above the status line), so the caller's rows are the
// local ones moved by the difference of the two cursor rows.
class PlainCallerWallTest : public test::DemoBbsRun {};

std::string LocalRowAsShown(const test::ScreenDump& dump, int row) {
  std::string text;
  for (int column = 1; column <= 80; ++column) {
    text += test::Utf8(platform::Cp437CodePoint(dump.At(column, row).character));
  }
  return text;
}

TEST_F(PlainCallerWallTest, SeesEveryLineOnceUnderTheFrameAndTheMenuAfterThem) {
  options_.remote = true;
  options_.terminal = DemoTerminal::kPlain;
  ASSERT_NO_FATAL_FAILURE(MakeBbs());
  const std::pair<std::string, uint8_t> lines[] = {{"hello", 12}, {"the second", 7}, {"the third line", 0x85}};
  bbs_.Write("doors/QUELM.DAT", "12:hello\r\n7:the second\r\n21:the third line\r\n");
  auto caller = test::RemoteCaller::OnSocketPair();
  auto door = StartFor(*caller, Run(Environment("fd:3")));
  constexpr int kLastRow = 23;  // the status line takes rows 24 and 25
  ASSERT_NO_FATAL_FAILURE(WaitForScreen(
      *door, *caller, [](const test::ScreenDump& d) { return test::ExitChosenOn(d, kLastRow); }, "the menu"));
  ASSERT_TRUE(caller->WaitUntil(
      *door, [&] { return caller->received().ends_with(test::kExitButton); }, test::kScreenWait));

  const test::ScreenDump local = *door->Dump();
  const int frame_row = kLastRow - 1 - static_cast<int>(std::size(lines));
  EXPECT_NE(local.RowText(frame_row).find("[aNSi BY SoLaRiFiZeN]"), std::string::npos) << test::ScreenText(local);
  for (size_t i = 0; i < std::size(lines); ++i) {
    test::ExpectWallLine(local, frame_row + 1 + static_cast<int>(i), lines[i].first, lines[i].second);
    size_t times = 0;
    for (size_t at = caller->received().find(lines[i].first); at != std::string::npos;
         at = caller->received().find(lines[i].first, at + 1)) {
      ++times;
    }
    EXPECT_EQ(times, 1u) << lines[i].first;
  }
  EXPECT_TRUE(test::RowShows(local, kLastRow, test::kNewLineButton));

  const test::TerminalScreen& screen = caller->screen();
  const int offset = screen.CursorRow() - local.cursor_row;
  EXPECT_EQ(screen.CursorColumn(), local.cursor_column);
  ASSERT_GE(frame_row + offset, 1) << "the caller's screen holds the frame's last row and all after it";
  for (int row = std::max(1, 1 - offset); row <= kLastRow && row + offset <= 25; ++row) {
    EXPECT_EQ(screen.RowText(row + offset), LocalRowAsShown(local, row)) << "local row " << row;
  }

  caller->Send("\r");
  EXPECT_EQ(caller->WaitForExit(*door, test::kExitWait), 0);
}

}  // namespace
}  // namespace quelm
