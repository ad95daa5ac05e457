// The public API where it adds to the framework: the caller-text call keeps
// what other callers wrote from acting (while the door's own Write of the
// same text acts), the caller's record as a door reads it, and the sysop's
// key slots by scan code.
#include "quelm/door.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/core/exit_info.h"
#include "door/core/ra_config.h"
#include "door/terminal/control_codes.h"
#include "door/terminal/key_input.h"
#include "support/door_fixture.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

class DoorApiTest : public test::DoorTest {
 protected:
  // A door that lets its own text run commands, with a runner that records
  // them, for an ANSI caller.
  void Activate() {
    test::ResetDoorUnits();
    test::ActivateDoor(test::Caller::kAnsi);
    ConfigImage().SetDosCommandsInText(1);
    ExitInfo().SetCallerName("JOHN SMITH");
    SetDosCommandRunner([this](std::string_view command) { commands.emplace_back(command); });
    fakes.line.TakeSent();
    commands.clear();
  }
  test::TempDir bbs;
  std::vector<std::string> commands;
};

bool HasControlOtherThanLineMoves(std::string_view bytes) {
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if ((b < 0x20 || b == 0x7F) && b != '\r' && b != '\n' && b != '\b' && b != 0x1B) return true;
  }
  return false;
}

TEST_F(DoorApiTest, CallerTextMayColourAndMoveButNeverAct) {
  bbs.Write("SECRET.TXT", "the sysop's secret");
  const std::string secret = bbs.DosDirectory() + "SECRET.TXT";
  struct Case {
    std::string text;
    bool acts_as_door_text;  // a command run or the secret shown by Write
  };
  const Case cases[] = {
      {"\x18touch /tmp/quelm-owned|", true}, {"`D24,1:touch /tmp/quelm-owned|", true},
      {"\x0b!" + secret + "|", true},        {"\x16\x0c\x07\x01", false},  // AVATAR clear screen, bell
      {"\x1b[6n\x1b]0;TITLE\x07", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    Activate();
    door::Write(c.text);
    const std::string door_sent = fakes.line.TakeSent();
    EXPECT_EQ(!commands.empty() || door_sent.find("secret") != std::string::npos, c.acts_as_door_text);

    Activate();
    door::WriteCallerText(c.text);
    const std::string sent = fakes.line.TakeSent();
    EXPECT_TRUE(commands.empty());
    EXPECT_FALSE(fakes.line.dtr_dropped);
    EXPECT_EQ(sent.find("secret"), std::string::npos);
    EXPECT_FALSE(HasControlOtherThanLineMoves(sent)) << ::testing::PrintToString(sent);
  }
  // Its colours and moves still reach the caller.
  Activate();
  door::WriteCallerText("\x1b[1;31mred\x1b[10;2H!");
  EXPECT_EQ(fakes.line.TakeSent().rfind("\x1b[1;31mred\x1b[10;2H!", 0), 0u);
}

TEST_F(DoorApiTest, TheCallerAsADoorReadsThem) {
  test::ActivateDoor(test::Caller::kAnsi);
  ExitInfo().SetCallerName("JOHN SMITH");
  ExitInfo().SetCallerHandle("JOHNNY");
  ExitInfo().SetSecurityLevel(100);
  ExitInfo().SetTimeLeft(42);
  const door::Caller caller = door::CurrentCaller();
  EXPECT_EQ(caller.name, "JOHN SMITH");
  EXPECT_EQ(caller.alias, "JOHNNY");
  EXPECT_EQ(caller.security, 100);
  EXPECT_EQ(caller.minutes_left, 42);
  EXPECT_TRUE(caller.terminal.ansi);
  EXPECT_FALSE(caller.terminal.Plain());
  EXPECT_TRUE(door::SessionActive());
}

TEST_F(DoorApiTest, SysopKeySlotsGoUpToScanCode150) {
  int pressed = 0;
  door::SetSysopKey(door::scan_code::kAltF10, [&pressed] { ++pressed; });
  door::SetSysopKey(door::kHighestHotKeyScanCode + 1, [&pressed] { pressed += 100; });
  ASSERT_TRUE(door::SysopKey(door::scan_code::kAltF10));
  EXPECT_FALSE(door::SysopKey(door::kHighestHotKeyScanCode + 1));
  SysopHooks().KeySlots[door::scan_code::kAltF10]();
  EXPECT_EQ(pressed, 1);
}

}  // namespace
}  // namespace quelm
