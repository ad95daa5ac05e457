// The output text device: the binding, the 128-character steps with their
// polls, centring, the stop-key watch and writes nested inside a write.
#include "door/terminal/output_device.h"

#include <gtest/gtest.h>

#include "door/terminal/key_input.h"
#include "door/terminal/screen.h"
#include "door/terminal/stop_keys.h"
#include "platform/local_screen.h"
#include "support/output_device_table.h"

namespace quelm {
namespace {

using test::Caller;
using test::PipelineCase;

// Tests drive the device between a fake line, which holds what the caller was sent, and a fake
// console, which supplies local keys. A test that calls Write itself must first make the door
// active, since until then text goes to the local console alone.
class OutputDeviceTest : public test::PipelineTest {
 protected:
  // The fixture's reset leaves the stop keys alone.
  void TearDown() override {
    // Stop keys left set would reach the next test, where the polls would swallow its keys or a
    // stop would silence its output.
    ResetStopKeys();
    PipelineTest::TearDown();
  }
  // Taking the bytes also empties the record, so each call gives what was sent since the call
  // before. A bare Sent() drops what activation sent.
  std::string Sent() { return fakes.line.TakeSent(); }
  // Each poll reads at most one local key, so the keys taken count the polls.
  int PollsDuring(const std::function<void()>& action) {
    // Ten keys limit the count to ten polls, well above the three that the longest write here
    // needs.
    fakes.console.Type("..........");
    const size_t before = fakes.console.keys.size();
    action();
    const int polls = static_cast<int>(before - fakes.console.keys.size());
    // Keys left over would be read by later polls as if the user had typed them.
    fakes.console.keys.clear();
    return polls;
  }
};

TEST_F(OutputDeviceTest, UnboundWritesReachTheLocalConsoleOnly) {
  EXPECT_FALSE(TextDevicesBound());
  // Backquote, ANSI and AVATAR codes all show as plain characters here, and the line end still
  // moves the cursor to row 2.
  const int polls = PollsDuring([] { WriteLine("`F14:\x1b[2J\x16\x01\x1f"); });
  EXPECT_EQ(polls, 0);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(test::TrimmedRow(1), "`F14:\x1b[2J\x16\x01\x1f");
  EXPECT_EQ(platform::Screen().CursorRow(), 2);
  EXPECT_EQ(CurrentAttribute(), 0x07);

  test::ActivateDoor(Caller::kAnsi);
  EXPECT_TRUE(TextDevicesBound());
  RestoreConsoleBindings();
  EXPECT_FALSE(TextDevicesBound());
  Write("`F14:x");
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(test::TrimmedRow(1), "`F14:x");
}

TEST_F(OutputDeviceTest, EveryStepOfAWriteEndsWithOnePoll) {
  struct StepCase {
    size_t length;
    int polls;
  };
  // A write takes length / 128 + 1 polls, because a full step is followed by another even when no
  // text is left. So 127 gives 1, 128 gives 2 (128 + 0) and 300 gives 3 (128 + 128 + 44).
  const StepCase cases[] = {{0, 1}, {1, 1}, {127, 1}, {128, 2}, {129, 2}, {256, 3}, {300, 3}};
  for (const StepCase& c : cases) {
    test::ResetDoorUnits();
    test::ActivateDoor(Caller::kAnsi);
    EXPECT_EQ(PollsDuring([&] { Write(std::string(c.length, 'x')); }), c.polls) << c.length;
    EXPECT_EQ(Sent(), std::string(c.length, 'x'));
  }
  test::ResetDoorUnits();
  test::ActivateDoor(Caller::kAnsi);
  // The line end counts towards the step: 126 characters and CR LF make 128, hence the second
  // poll.
  EXPECT_EQ(PollsDuring([] { WriteLine(std::string(126, 'x')); }), 2);
}

// The cursor moves right from column 1 by 40 less half the length, rounded down: "Hello" gives 40
// - 2 = 38 and "Hello!" gives 40 - 3 = 37. From 80 characters on the move is 0. In the later step,
// "Hi" overwrites columns 40 and 41 of the 48 a's in row 2, which leaves 7 after it.
TEST_F(OutputDeviceTest, Centring) {
  const std::string eighty(80, 'x');
  CheckAll({
      {.name = "Hello starts at column 39", .written = "`C:Hello", .sent = "\x1b[38CHello",
       .rows = {{1, std::string(38, ' ') + "Hello"}}, .split = false},
      {.name = "lower case", .written = "`c:Hello", .rows = {{1, std::string(38, ' ') + "Hello"}}, .split = false},
      {.name = "odd length", .written = "`c:Hello!", .rows = {{1, std::string(37, ' ') + "Hello!"}}, .split = false},
      {.name = "the line end does not count", .written = "`c:Hello\r\n", .rows = {{1, std::string(38, ' ') + "Hello"}},
       .cursor = {{1, 2}}, .split = false},
      {.name = "nothing after the code", .written = "`C:", .sent = "\x1b[40C", .cursor = {{41, 1}}, .split = false},
      {.name = "80 characters start at column 1", .written = "`C:" + eighty, .sent = eighty, .rows = {{1, eighty}},
       .split = false},
      {.name = "81 characters too", .written = "`C:x" + eighty, .sent = "x" + eighty, .split = false},
      {.name = "codes are not measured", .written = "`C:`F14:He`X+0:llo", .sent = "\x1b[38C\x1b[1;33mHello",
       .split = false},
      {.name = "in the cursor's row", .written = "`C:Hi", .rows = {{3, std::string(39, ' ') + "Hi"}},
       .prepare = [] { platform::Screen().GoTo(5, 3); }, .split = false},
      {.name = "not at the start of the write", .written = "x`C:Hello", .sent = "xHello", .rows = {{1, "xHello"}},
       .split = false},
      {.name = "at the start of a later step",
       .written = std::string(128, 'a') + "`C:Hi",
       .rows = {{1, std::string(80, 'a')}, {2, std::string(39, 'a') + "Hi" + std::string(7, 'a')}},
       .split = false},
  });
}

TEST_F(OutputDeviceTest, ACentredLineWithControlCodesIsMeasuredOnce) {
  test::ActivateDoor(Caller::kAnsi);
  Sent();
  // The literal is in two pieces because a hex escape takes in every hex digit that follows, and
  // the A would become part of it.
  Write("`C:\x06" "AHi\x0b");
  EXPECT_NE(Sent().find("Hi"), std::string::npos);
}

// The nested text must come out where its code stood, with the rest of the outer text after it. In
// the second case the 155 bytes written also run past one 128-character step.
TEST_F(OutputDeviceTest, WritesNestedInAStepAreProcessedOnTheirOwn) {
  // A plain-text cursor move writes spaces through the device while the
  // outer step is still being processed.
  CheckAll({
      {.name = "plain-text move", .written = "a`X+3:b", .sent = "a   b", .rows = {{1, "a   b"}}, .caller = Caller::kPlain},
      {.name = "pattern of a longer write",
       .written = std::string(100, 'a') + "\x16\x19\x01-\x03" + std::string(50, 'b'),
       .sent = std::string(100, 'a') + "---" + std::string(50, 'b'),
       .split = false},
  });
}

TEST_F(OutputDeviceTest, StopKeyStopsAllFurtherOutput) {
  test::ActivateDoor(Caller::kAnsi);
  Sent();
  StopKeys() = "sS";

  fakes.line.Receive("x");
  Write("abc");
  EXPECT_EQ(Sent(), "abc");
  EXPECT_EQ(KeyInput().RemoteKeyBuffer, "");  // not a stop key: lost

  fakes.console.Press(72);
  Write("def");
  EXPECT_EQ(Sent(), "def");
  EXPECT_EQ(KeyInput().LocalKeyBuffer, "");  // an extended key: lost

  fakes.line.Receive("S");
  Write("ghi");
  // The key is noticed after a character has gone out, so "g" still reaches the caller and "hi"
  // does not.
  EXPECT_EQ(Sent(), "g");
  // A leading NUL marks output as stopped, with the keys kept behind it. The length is given
  // because a plain literal would end at that NUL.
  EXPECT_EQ(StopKeys(), std::string("\0sS", 3));
  EXPECT_EQ(KeyInput().RemoteKeyBuffer, "S");  // put back for the display

  // Once stopped, codes have no effect either: the form feed does not clear the row.
  Write("jkl`S:\x0c");
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(test::TrimmedRow(1), "abcdefg");

  // Emptying the string takes the mark away with the keys, and output flows again.
  StopKeys().clear();
  Write("m");
  EXPECT_EQ(Sent(), "m");
}

// The poll still fetches the caller's key, but with no stop keys set it stays in the buffer for
// whoever reads keys next.
TEST_F(OutputDeviceTest, WithoutStopKeysWritingLeavesKeysAlone) {
  test::ActivateDoor(Caller::kAnsi);
  fakes.line.Receive("x");
  Write("abc");
  EXPECT_EQ(KeyInput().RemoteKeyBuffer, "x");
}

}  // namespace
}  // namespace quelm
