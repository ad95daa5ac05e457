// Runs of text that no stage acts on pass the output device's stages whole.
// Whatever a text holds, a write must leave the caller's bytes and the local
// screen exactly as the stages taken one character at a time do.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "door/terminal/ansi_stage.h"
#include "door/terminal/avatar_stage.h"
#include "door/terminal/control_codes.h"
#include "door/terminal/key_input.h"
#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "platform/local_screen.h"
#include "support/output_device_table.h"

namespace quelm {
namespace {

using test::Caller;
using test::PipelineCase;
using test::PipelineOutcome;

// Pieces that start or end codes and sequences of every stage, and plain
// text. ^A comes only inside whole AVATAR commands, but a command cut short
// by another can let it through, where it waits for Enter: the random runs
// have Enter keys typed ahead for it.
const std::vector<std::string_view> kPieces = {
    "\x1b", "\x1b[", "[", ";", "0", "1", "3", "4", "7", "9", "25", "m", "H", "J", "K", "A", "s", "u",
    "`", "``", "F", "f", "C", "c", "G", "X", "D", ":", ",", "+", "-",
    "\x16\x01\x1e", "\x16\x02", "\x16\x03", "\x16\x07", "\x16\x09", "\x16\x19\x02-=\x03", "\x16 ",
    "\x02", "\x06", "\x0c", "\x19",
    "\r", "\n", "\r\n", "\b", "\a", "\t", "\xff", " ", "plain", "text ", "a longer run of plain text ",
};

std::string RandomText(std::mt19937& random, size_t length) {
  std::uniform_int_distribution<size_t> pick(0, kPieces.size() - 1);
  // A first character that is no backquote: centring is the device's own
  // business at the start of a step, and not what is compared here.
  std::string text = "x";
  while (text.size() < length) text += kPieces[pick(random)];
  return text.substr(0, length);
}

class OutputDeviceRunsTest : public test::PipelineTest {
 protected:
  // The stages one character at a time, as the device's definition has it,
  // then the poll that ends the write.
  PipelineOutcome RunOneByOne(const PipelineCase& c) {
    test::ResetDoorUnits();
    test::ActivateDoor(c.caller, c.status_page);
    if (c.prepare) c.prepare();
    fakes.line.TakeSent();
    for (char c_byte : c.written) {
      std::string expanded;
      for (char passed : AvatarStage(static_cast<uint8_t>(c_byte))) {
        expanded += ExpandControlCode(static_cast<uint8_t>(passed));
      }
      SendToCaller(expanded);
      for (char e : expanded) AnsiStage(static_cast<uint8_t>(e));
    }
    PollKeys();
    return Outcome();
  }

  void ExpectSameAsOneByOne(const PipelineCase& c) {
    const PipelineOutcome expected = RunOneByOne(c);
    const PipelineOutcome written = Run(c, {c.written});
    EXPECT_TRUE(written == expected) << "text \"" << c.written << "\": sent \"" << written.sent << "\", expected \""
                                     << expected.sent << "\"";
  }
};

TEST_F(OutputDeviceRunsTest, ChosenTextsLeaveWhatTheStagesDoOneByOne) {
  const std::vector<std::string> texts = {
      "xplain text with no code at all, as long as a line of a display file is",
      "x\x1b[1;33myellow\x1b[0m grey \x1b[44mblue ground\x1b[K",
      "x`F14:yellow`B1: on blue ``one backquote `5 and `A12X",
      "x\x16\x01\x1ftext\x16\x09inserted\x16\x07\x19-\x05",
      "x\x0c cleared, then\r\n\bback \x07 bell\tand tab",
      "xa code split \x1b[",
      "x`F1",
      "x\x16",
      "x\x1b[5;10Htext at \x1b[s\x1b[2;2Hthere\x1b[u back",
  };
  for (Caller caller : {Caller::kAnsi, Caller::kAvatar, Caller::kPlain}) {
    for (const std::string& text : texts) ExpectSameAsOneByOne({.written = text, .caller = caller});
  }
}

TEST_F(OutputDeviceRunsTest, RandomTextsLeaveWhatTheStagesDoOneByOne) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    const size_t length = 2 + static_cast<size_t>(round % 120);
    ExpectSameAsOneByOne({.written = RandomText(random, length),
                          .caller = round % 3 == 0 ? Caller::kAvatar : Caller::kAnsi,
                          .prepare = [this, length] { fakes.console.Type(std::string(length, '\r')); }});
    if (HasFailure()) return;
  }
}

TEST_F(OutputDeviceRunsTest, ACodePendingFromAnEarlierWriteTakesTheText) {
  // Each write ends in the middle of a code; the next write's text must go
  // through the stage that holds it.
  for (const std::string first : {"x\x1b[1;3", "x`F1", "x\x16\x01", "x\x19"}) {
    const PipelineCase c{.written = first + std::string("4mtext")};
    const PipelineOutcome expected = RunOneByOne(c);
    EXPECT_TRUE(Run(c, {first, "4mtext"}) == expected) << first;
  }
}

TEST_F(OutputDeviceRunsTest, SwitchedOffStagesPassTheirCharactersAsText) {
  for (const bool backquote_codes : {false, true}) {
    for (const bool control_codes : {false, true}) {
      const auto options = [=] {
        ControlCodeOptions().BackquoteCodes = backquote_codes;
        ControlCodeOptions().ControlCodes = control_codes;
      };
      ExpectSameAsOneByOne({.written = "x`F14:text\x06" "A\x0b" "B\x07 and more", .prepare = options});
    }
  }
}

TEST_F(OutputDeviceRunsTest, ASequenceStartsWithNoParametersOfTheOneBefore) {
  CheckAll({
      {.name = "empty first parameter", .written = "\x1b[7;3H\x1b[;9HX", .rows = {{1, "        X"}}},
      {.name = "no parameter", .written = "\x1b[5;5H\x1b[12;4m\x1b[mX", .cells = {{5, 5, 'X', 0x07}}},
      {.name = "more than are kept", .written = "\x1b[" + std::string(120, ';') + "1m\x1b[;;36mX",
       .cells = {{1, 1, 'X', 0x03}}},
  });
}

}  // namespace
}  // namespace quelm
