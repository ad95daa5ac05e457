// Callers whose terminals speak UTF-8, on a line marked ",utf8": the built
// door on a demo BBS with the caller on a socket, the caller's screen read
// by libvterm in UTF-8 mode exactly as the bytes arrive. The same wall must
// show the same cells as for a caller with the PC's character set, and what
// a UTF-8 caller types must be stored as code page 437, so that every
// caller sees the same wall.
#include <gtest/gtest.h>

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
using test::RemoteCaller;
using test::ScreenDump;
using test::kScreenWait;
using test::RowShows;
using test::ExitChosen;

class Utf8CallerTest : public test::DemoBbsRun {
 protected:
  void MakeBbs(DemoTerminal terminal) {
    options_.remote = true;
    options_.terminal = terminal;
    ASSERT_NO_FATAL_FAILURE(DemoBbsRun::MakeBbs());
  }

  std::unique_ptr<DoorProcess> Start(RemoteCaller& caller, const std::string& line) {
    return StartFor(caller, Run(Environment(line)));
  }

  // A whole session: the wall shown (kept in wall_ and seen_), then EXIT.
  std::unique_ptr<RemoteCaller> LookAndLeave(const std::string& line, bool utf8_terminal) {
    auto caller = RemoteCaller::OnSocketPair();
    if (utf8_terminal) caller->UseUtf8Terminal();
    auto door = Start(*caller, line);
    ExpectCallerSees(*door, *caller, ExitChosen, "the wall with its menu on " + line);
    wall_ = door->Dump();
    seen_.clear();
    for (int row = 1; row <= 23; ++row) {
      for (int column = 1; column <= 80; ++column) seen_.push_back(caller->screen().CellAt(column, row));
    }
    caller->Send("\r");
    EXPECT_EQ(caller->WaitForExit(*door, kScreenWait), 0);
    return caller;
  }

  std::optional<ScreenDump> wall_;
  std::vector<test::TerminalCell> seen_;  // rows 1 to 23 of the caller's screen
};

TEST_F(Utf8CallerTest, SeesTheSameWallAndTypesInto) {
  ASSERT_NO_FATAL_FAILURE(MakeBbs(DemoTerminal::kAnsi));
  bbs_.Write("doors/QUELM.DAT", "12:na\x8Bve \xC9\xCD\xBB \xB0\xB1\xB2\xDB \xFF\r\n");

  // The wall as a caller with the PC's character set sees it, on the same
  // rows the UTF-8 caller is about to see.
  LookAndLeave("fd:3", false);
  ASSERT_TRUE(wall_);
  const ScreenDump pc_wall = *wall_;
  const std::vector<test::TerminalCell> pc_seen = seen_;

  auto caller = RemoteCaller::OnSocketPair();
  caller->UseUtf8Terminal();
  auto door = Start(*caller, "fd:3,utf8");
  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(*door, *caller, ExitChosen, "the wall for the UTF-8 caller"));
  test::ExpectWallFrame(*door->Dump());
  for (int row = 1; row <= 23; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const test::TerminalCell mine = caller->screen().CellAt(column, row);
      const test::TerminalCell theirs = pc_seen[static_cast<size_t>((row - 1) * 80 + column - 1)];
      ASSERT_EQ(mine.glyph, theirs.glyph) << "column " << column << " row " << row;
      if (mine.glyph == U' ') continue;
      ASSERT_EQ(mine.foreground, theirs.foreground) << "column " << column << " row " << row;
      ASSERT_EQ(mine.bold, theirs.bold) << "column " << column << " row " << row;
      ASSERT_EQ(mine.background, theirs.background) << "column " << column << " row " << row;
    }
  }
  EXPECT_NE(caller->screen().RowText(8).find("╔═════─"), std::string::npos) << caller->screen().RowText(8);
  EXPECT_NE(caller->screen().RowText(9).find("naïve ╔═╗ ░▒▓█"), std::string::npos) << caller->screen().RowText(9);

  // NEW LINE, then a line typed on a UTF-8 keyboard: a euro sign the PC has
  // no byte for and a smiley that is a control byte's glyph are left out,
  // a cut-short character is dropped, and "é" is one key.
  caller->Send("\x1b[D\r");
  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(
      *door, *caller, [](const ScreenDump& d) { return RowShows(d, 11, "Enter Line"); }, "the entry screen"));
  caller->Send("caf\xC3");
  caller->Pump(100ms);
  caller->Send("\xA9 \xE2\x82\xAC\xE2\x98\xBA\xE2\x95 ok\r");
  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(
      *door, *caller, [](const ScreenDump& d) { return RowShows(d, 19, "Choose Color"); }, "the colour choice"));
  caller->Send("11\r");
  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(
      *door, *caller, [](const ScreenDump& d) { return ExitChosen(d) && RowShows(d, 10, "caf\x82"); },
      "the wall with the new line"));
  test::ExpectWallLine(*door->Dump(), 10, "caf\x82  ok", 11);
  caller->Send("\r");
  EXPECT_EQ(caller->WaitForExit(*door, kScreenWait), 0);
  EXPECT_EQ(bbs_.Read("doors/QUELM.DAT"), "12:na\x8Bve \xC9\xCD\xBB \xB0\xB1\xB2\xDB \xFF\r\n11:caf\x82  ok\r\n");

  // The next caller has the PC's character set and sees the same letters.
  LookAndLeave("fd:3", false);
  ASSERT_TRUE(wall_);
  test::ExpectWallLine(*wall_, 10, "caf\x82  ok", 11);
  std::string row10;
  for (size_t column = 0; column < 80; ++column) row10 += test::Utf8(seen_[9 * 80 + column].glyph);
  EXPECT_NE(row10.find("café  ok"), std::string::npos) << row10;
  EXPECT_EQ(pc_wall.RowText(9), wall_->RowText(9));
}

// AVATAR codes carry raw bytes (colours, repeated characters) that the
// line would translate, so an AVATAR caller on a UTF-8 line gets ANSI.
TEST_F(Utf8CallerTest, AnAvatarCallerGetsAnsi) {
  ASSERT_NO_FATAL_FAILURE(MakeBbs(DemoTerminal::kAvatar));
  auto caller = LookAndLeave("fd:3,telnet,utf8", true);
  EXPECT_EQ(caller->received().find('\x16'), std::string::npos) << "an AVATAR command was sent";
  EXPECT_NE(caller->received().find("\x1b[1;30m"), std::string::npos) << "dark grey as an ANSI colour code";
}

}  // namespace
}  // namespace quelm
