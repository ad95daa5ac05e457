// Node messages: shown at a screen clear on a multi-line system, a Ctrl-A
// waits for Enter, the file is gone afterwards, and the message, written by
// another user, cannot act.
#include "door/supervision/node_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "door/core/door_state.h"
#include "door/core/ra_config.h"
#include "door/terminal/control_codes.h"
#include "door/terminal/key_input.h"
#include "door/terminal/screen.h"
#include "support/door_fixture.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

class NodeMessagesTest : public test::DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    test::ActivateDoor(test::Caller::kAnsi);
    Door().SystemDir = bbs.DosDirectory();
    Door().NodeNumber = 3;
    ConfigImage().SetMultiLine(1);
    fakes.line.TakeSent();
  }
  test::TempDir bbs;
};

TEST_F(NodeMessagesTest, AMessageIsShownAtTheNextClearAndDeleted) {
  bbs.Write("node3.ra", "Hello from node 1\x01\r\nsecond line\r\n");
  EXPECT_EQ(NodeMessagePath(), bbs.DosDirectory() + "NODE3.RA");
  // Keys typed before the pause are not Enter; the pause waits for it.
  fakes.console.Type("x\r");
  ClearScreen();
  const std::string sent = fakes.line.TakeSent();
  const size_t first = sent.find("Hello from node 1");
  const size_t second = sent.find("second line");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  // The screen is cleared after the message.
  EXPECT_NE(sent.find("\x1b[2J", second), std::string::npos);
  EXPECT_TRUE(fakes.console.keys.empty());
  EXPECT_FALSE(bbs.Exists("node3.ra"));
}

TEST_F(NodeMessagesTest, NotShownOnASingleLineSystem) {
  ConfigImage().SetMultiLine(0);
  bbs.Write("NODE3.RA", "Hello");
  ClearScreen();
  EXPECT_EQ(fakes.line.TakeSent().find("Hello"), std::string::npos);
  EXPECT_TRUE(bbs.Exists("NODE3.RA"));
}

TEST_F(NodeMessagesTest, TheConfiguredFolderHoldsTheMessage) {
  ConfigImage().SetNodeMessageDirectory(bbs.DosDirectory() + "NODES");
  EXPECT_EQ(NodeMessagePath(), bbs.DosDirectory() + "NODES\\NODE3.RA");
}

TEST_F(NodeMessagesTest, AMessageCannotAct) {
  std::vector<std::string> commands;
  ConfigImage().SetDosCommandsInText(1);
  SetDosCommandRunner([&commands](std::string_view command) { commands.emplace_back(command); });
  bbs.Write("NODE3.RA", "`D24,1:touch owned|\x18touch owned|\x0bX`S:\x17\x07\x1b[6n\x0b!" + bbs.DosDirectory() +
                            "NODE3.RA|\r\n");
  ClearScreen();
  const std::string sent = fakes.line.TakeSent();
  EXPECT_TRUE(commands.empty());
  EXPECT_FALSE(fakes.line.dtr_dropped);
  EXPECT_EQ(sent.find("\x1b[6n"), std::string::npos);
  EXPECT_EQ(sent.find('\x07'), std::string::npos);
  EXPECT_FALSE(ControlCodePending());
  EXPECT_FALSE(bbs.Exists("NODE3.RA"));
}

}  // namespace
}  // namespace quelm
