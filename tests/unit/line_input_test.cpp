// The line input device: the line stored for the keys typed, and the echo
// that the caller and the local screen see.
#include "door/terminal/line_input.h"

#include <gtest/gtest.h>

#include "door/terminal/output_device.h"
#include "platform/local_screen.h"
#include "support/output_device_table.h"

namespace quelm {
namespace {

using test::Caller;

struct LineCase {
  std::string name;
  // Queues all the keys before ReadLine is called, so the line has to end with Enter.
  std::function<void(test::FakePlatform&)> type;
  std::string line;  // what ReadLine returns
  std::string sent;  // the echo the caller receives
  std::string row;   // local row 1 afterwards
  // Limits only the line returned. With 3, "hello" is stored as "hel" but still echoed in full.
  size_t max_length = 255;
};

auto FromLocal(std::string keys) {
  // Captures by value, because the function is kept in the table and runs after `keys` has gone.
  return [=](test::FakePlatform& io) { io.console.Type(keys); };
}

auto FromCaller(std::string bytes) {
  return [=](test::FakePlatform& io) { io.line.Receive(bytes); };
}

class LineInputTest : public test::DoorTest {};

TEST_F(LineInputTest, TypedLines) {
  const std::string full(kLineRoom, 'x');
  // An erase is echoed as backspace, space, backspace. Literals such as "\x1b" "a" are split
  // because the hex escape would otherwise take the "a" as another digit. In the full-line
  // backspace case one x goes and y takes its place, so the length stays kLineRoom.
  const LineCase cases[] = {
      {"backspace takes the last character back", FromLocal("abc\bd\r"), "abd", "abc\b \bd\r\n", "abd"},
      {"backspace on an empty line writes nothing", FromLocal("\b\r"), "", "\r\n", ""},
      {"Enter alone", FromLocal("\r"), "", "\r\n", ""},
      {"a backquote shows once and is stored once", FromLocal("a`b\r"), "a`b", "a`b\r\n", "a`b"},
      {"control keys are ignored", FromLocal("\x01\x06\x09\x0b\x0c\x16\x19\x1b" "a\x0a\r"), "a", "a\r\n", "a"},
      {"DEL and characters above 127 are kept", FromLocal("\x7f\xe9\xff\r"), "\x7f\xe9\xff", "\x7f\xe9\xff\r\n",
       "\x7f\xe9\xff"},
      {"extended keys are ignored",
       [](test::FakePlatform& io) {
         io.console.Press(75);
         io.console.Type("ok\r");
       },
       "ok", "ok\r\n", "ok"},
      {"a full line refuses more", FromLocal(full + "yz\r"), full, full + "\r\n", std::string(80, 'x')},
      {"a full line takes a backspace", FromLocal(full + "\by\r"), full.substr(1) + "y", full + "\b \by\r\n",
       std::string(80, 'x')},
      {"a short destination keeps the first characters", FromLocal("hello\r"), "hel", "hello\r\n", "hello", 3},
      {"the caller's keys", FromCaller("hi\r"), "hi", "hi\r\n", "hi"},
      {"the caller's cursor key is ignored", FromCaller("\x1b[Dok\r"), "ok", "ok\r\n", "ok"},
      {"the caller's DEL erases like backspace", FromCaller("abc\x7f\x7f" "d\r"), "ad", "abc\b \b\b \bd\r\n", "ad"},
      {"the caller's Ctrl-G does not erase", FromCaller("ab\x07" "c\r"), "abc", "abc\r\n", "abc"},
      {"the local Del key erases too",
       [](test::FakePlatform& io) {
         io.console.Type("ab");
         io.console.Press(83);
         io.console.Type("\r");
       },
       "a", "ab\b \b\r\n", "a"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case needs a fresh screen, since its echo is looked for in row 1.
    test::ResetDoorUnits();
    test::ActivateDoor(Caller::kAnsi);
    // Discards what activating the door sent, which leaves only the echo to compare.
    fakes.line.TakeSent();
    c.type(fakes);
    EXPECT_EQ(ReadLine(c.max_length), c.line);
    EXPECT_EQ(fakes.line.TakeSent(), c.sent);
    EXPECT_EQ(test::TrimmedRow(1), c.row);
  }
}

// Text in the form of a control code must reach the caller and the screen literally when it is
// typed, not be carried out.
TEST_F(LineInputTest, CodesTypedInALineAreShownAsTyped) {
  test::ActivateDoor(Caller::kAnsi);
  fakes.line.TakeSent();
  fakes.console.Type("`F14:\r");
  EXPECT_EQ(ReadLine(), "`F14:");
  EXPECT_EQ(fakes.line.TakeSent(), "`F14:\r\n");
  EXPECT_EQ(test::TrimmedRow(1), "`F14:");
}

// The door is not activated here, so keys come from the console alone and nothing goes to the
// caller. The b is erased, \x06 is ignored, and Enter moves the cursor to row 2.
TEST_F(LineInputTest, UnboundTheLocalConsoleIsRead) {
  fakes.console.Press(72);
  fakes.console.Type("ab\bc`\x06\r");
  EXPECT_EQ(ReadLine(), "ac`");
  EXPECT_EQ(fakes.line.TakeSent(), "");
  EXPECT_EQ(test::TrimmedRow(1), "ac`");
  EXPECT_EQ(platform::Screen().CursorRow(), 2);
}

}  // namespace
}  // namespace quelm
