// Text that a caller wrote, through the output device's path for it: the
// colour, cursor and information codes work, nothing that acts does, no
// control character of the caller's choosing reaches the line, and no code
// stays open after it. The same codes in the sysop's text still act.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/ra_config.h"
#include "door/terminal/backquote_codes.h"
#include "door/terminal/control_codes.h"
#include "door/terminal/key_input.h"
#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "platform/local_screen.h"
#include "platform/runtime.h"
#include "support/output_device_table.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

using test::Caller;

class CallerTextTest : public test::PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    bbs.Write("SECRET.TXT", "the sysop's secret");
  }
  // A door that lets text run commands, with a runner that records them.
  void Activate(Caller caller = Caller::kAnsi) {
    test::ResetDoorUnits();
    test::ActivateDoor(caller);
    ConfigImage().SetDosCommandsInText(1);
    ExitInfo().SetCallerName("JOHN SMITH");
    SetDosCommandRunner([this](std::string_view command) { commands.emplace_back(command); });
    fakes.line.TakeSent();
  }
  std::string Secret() const { return bbs.DosDirectory() + "SECRET.TXT"; }

  test::TempDir bbs;
  std::vector<std::string> commands;
};

bool HasControlOtherThanLineMoves(std::string_view bytes) {
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if ((b < 0x20 || b == 0x7F) && b != '\r' && b != '\n' && b != '\b' && b != 0x1B) return true;
  }
  return false;
}

TEST_F(CallerTextTest, CodesThatActDoNothing) {
  const std::vector<std::string> attacks = {
      "`D24,1:touch /tmp/quelm-owned|",
      "\x18touch /tmp/quelm-owned|",
      "`D11,1:!" + Secret() + "|",
      "\x0b!" + Secret() + "|",
      "`D11,1:X",
      "\x0bX",
      "`D23,1:`D23,1:`D23,1:",
      "\x17\x01\x01",
      "`D1,1:",
      "`D27,1:[6n",
      "\x1b[6n",
      "`D27,1:]0;TITLE`D7,1:",
      "`D22,1:\x01\x1f`D22,1:\x08\x05\x05",
      "\x16\x01\x1f\x16\x08\x05\x05\x0c\x19X\x10",
      "`D127,3:`D7,1:`D9,1:`D12,1:",
      "`S:",
  };
  for (const Caller caller : {Caller::kAnsi, Caller::kAvatar}) {
    for (const std::string& attack : attacks) {
      SCOPED_TRACE(::testing::PrintToString(attack));
      Activate(caller);
      platform::Screen().GoTo(1, 5);
      Write("above");
      platform::Screen().GoTo(1, 6);
      fakes.line.TakeSent();
      fakes.console.Type("\r");
      const int64_t before = fakes.clock.MonotonicNanoseconds();
      WriteCallerText(attack);
      const std::string sent = fakes.line.TakeSent();
      EXPECT_TRUE(commands.empty());
      EXPECT_FALSE(fakes.line.dtr_dropped);
      EXPECT_EQ(sent.find("secret"), std::string::npos);
      EXPECT_EQ(sent.find('\x1b'), std::string::npos) << ::testing::PrintToString(sent);
      EXPECT_FALSE(HasControlOtherThanLineMoves(sent)) << ::testing::PrintToString(sent);
      // Nothing waited: the Enter typed ahead is still there, the clock still.
      EXPECT_EQ(fakes.console.keys.size() + KeyInput().LocalKeyBuffer.size(), 1u);
      EXPECT_LT(fakes.clock.MonotonicNanoseconds() - before, 100'000'000);
      EXPECT_EQ(test::TrimmedRow(5), "above");
    }
  }
}

TEST_F(CallerTextTest, ColoursMovesAndInformationStillWork) {
  Activate();
  WriteCallerText("`F14:yellow `G5,3:\x06" "A `X40:\x1b[1;31mred\x1b[10;2H!\x1b[2C+ a\bb\r\nnext");
  EXPECT_EQ(test::TrimmedRow(3).substr(4, 10), "JOHN SMITH");
  EXPECT_EQ(test::AttributeAt(1, 1), 0x0E);
  EXPECT_EQ(platform::Screen().At(40, 3).character, 'r');
  EXPECT_EQ(test::AttributeAt(40, 3), 0x0C);
  EXPECT_EQ(test::TrimmedRow(10), " !  + b");
  EXPECT_EQ(test::TrimmedRow(11), "next");
  const std::string sent = fakes.line.TakeSent();
  EXPECT_NE(sent.find("\x1b[1;31mred"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[10;2H!"), std::string::npos);
}

TEST_F(CallerTextTest, MovesThatWouldLeaveTheScreensApartAreDropped) {
  // Past the window's edge, or by 0 places (a count given as 0 or left
  // empty before a ";": the terminal moves one place, the local screen
  // none): the terminal and the local screen would not agree.
  for (const std::string move : {"\x1b[30;1H", "\x1b[1;99H", "\x1b[5A", "\x1b[0C", "\x1b[;C", "\x1b[;1B", "\x1b[300m",
                                 "\x1b[?25l", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12m"}) {
    SCOPED_TRACE(::testing::PrintToString(move));
    Activate();
    platform::Screen().GoTo(3, 3);
    WriteCallerText(move + "x");
    EXPECT_EQ(fakes.line.TakeSent(), "x");
    EXPECT_EQ(platform::Screen().At(3, 3).character, 'x');
  }
}

TEST_F(CallerTextTest, ATerminalWithoutAnsiGetsNoSequences) {
  for (const Caller caller : {Caller::kPlain, Caller::kAvatar}) {
    Activate(caller);
    WriteCallerText("\x1b[1;31mred\x1b[5;5Hx");
    EXPECT_EQ(fakes.line.TakeSent(), "redx");
    EXPECT_EQ(test::TrimmedRow(1), "redx");
  }
}

TEST_F(CallerTextTest, NoCodeStaysOpenAfterTheText) {
  const std::vector<std::pair<std::string, std::string>> endings = {
      // The name of a file shows as text: it is no code in a caller's text.
      {"\x0b!" + Secret(), Secret() + "after"}, {"\x06", "after"}, {"\x0b[1", "after"}, {"\x0b]06", "after"},
      {"\x1b[1;3", "after"}, {"`F1", "`F1after"}, {"``", "`after"}, {"\x16\x08", "after"},
  };
  for (const auto& [caller_text, shown] : endings) {
    SCOPED_TRACE(::testing::PrintToString(caller_text));
    Activate();
    WriteCallerText(caller_text);
    EXPECT_FALSE(ControlCodePending());
    EXPECT_FALSE(BackquoteCodePending());
    Write("after");
    EXPECT_EQ(test::TrimmedRow(1), shown);
  }
}

// A caller's colours are for the caller's own text: what the door writes
// next (the next wall line, another caller's) is in the colour it was
// written in, background included, on both screens.
TEST_F(CallerTextTest, AColourTheTextSetsEndsWithIt) {
  for (const Caller caller : {Caller::kAnsi, Caller::kAvatar, Caller::kPlain}) {
    SCOPED_TRACE(static_cast<int>(caller));
    Activate(caller);
    SetTextColour(7);
    fakes.line.TakeSent();
    WriteCallerText("\x1b[44;1;33mblue`F12:red");
    Write("after");
    EXPECT_EQ(test::TrimmedRow(1), caller == Caller::kAnsi ? "blueredafter" : "blue" "redafter");
    EXPECT_EQ(test::AttributeAt(9, 1), 0x07);
    if (caller == Caller::kAnsi) {
      const std::string sent = fakes.line.TakeSent();
      // The caller's terminal is told too: a colour change between the text
      // and what follows.
      const size_t text_end = sent.find("red");
      ASSERT_NE(text_end, std::string::npos);
      EXPECT_NE(sent.substr(text_end, sent.find("after") - text_end).find("\x1b["), std::string::npos);
    }
  }
}

TEST_F(CallerTextTest, TheSysopsTextKeepsEveryCode) {
  Activate();
  Write("\x18" "echo hello|");
  EXPECT_EQ(commands, std::vector<std::string>{"echo hello"});
  Write("\x0b!" + Secret() + "|");
  EXPECT_NE(fakes.line.TakeSent().find("the sysop's secret"), std::string::npos);
  Write("`D27,1:[6n");
  EXPECT_EQ(fakes.line.TakeSent(), "\x1b[6n");
  // A half-written code of the sysop's does not take the caller's text.
  Write("\x18" "rm -rf ");
  WriteCallerText("everything|");
  EXPECT_EQ(commands.size(), 1u);
  EXPECT_THROW(Write("\x0bX"), platform::ProgramEnd);
}

}  // namespace
}  // namespace quelm
