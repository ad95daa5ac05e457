// Node messages: shown at a screen clear on a multi-line system, a Ctrl-A
// waits for Enter, the file is gone afterwards, and the message, written by
// another user, cannot act.
#include "door/supervision/node_messages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>

#include "door/core/door_state.h"
#include "door/core/ra_config.h"
#include "door/terminal/control_codes.h"
#include "door/terminal/key_input.h"
#include "door/terminal/screen.h"
#include "platform/dos_files.h"
#include "support/door_fixture.h"
#include "support/nobody.h"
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
    ConfigImage().SetLogFile(bbs.DosDirectory() + "RA.LOG");
    fakes.line.TakeSent();
  }
  std::string Log() const { return bbs.Exists("RA.LOG") ? bbs.Read("RA.LOG") : std::string(); }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }
  test::TempDir bbs;
};

namespace fs = std::filesystem;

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

// Another user may leave anything at NODE<n>.RA. A link (to a file only the
// door may read, to /dev/zero, to nothing), a FIFO whose writer says
// nothing, a device: none is opened through or read, each is removed, and
// the log says so once in the session.
TEST_F(NodeMessagesTest, WhatIsNoMessageIsRemovedUnread) {
  test::TempDir elsewhere;
  elsewhere.Write("secret", "the door's secret\r\n");
  ASSERT_EQ(chmod(elsewhere.File("secret").c_str(), 0600), 0);
  const std::string node = bbs.File("NODE3.RA");
  int silent_writer = -1;
  std::vector<std::pair<const char*, std::function<void()>>> plant = {
      {"a link to a secret", [&] { fs::create_symlink(elsewhere.File("secret"), node); }},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", node); }},
      {"a link to nothing", [&] { fs::create_symlink(elsewhere.File("missing"), node); }},
      {"a FIFO with a silent writer",
       [&] {
         ASSERT_EQ(mkfifo(node.c_str(), 0666), 0);
         silent_writer = open(node.c_str(), O_RDWR | O_CLOEXEC);
       }},
  };
  if (geteuid() == 0) {
    plant.emplace_back("a device", [&] { ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 5)), 0); });
  }
  for (const auto& [what, make] : plant) {
    SCOPED_TRACE(what);
    make();
    ClearScreen();
    EXPECT_EQ(fakes.line.TakeSent().find("secret"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::symlink_status(node)));
    EXPECT_EQ(elsewhere.Read("secret"), "the door's secret\r\n");
    EXPECT_FALSE(elsewhere.Exists("missing"));
  }
  if (silent_writer >= 0) close(silent_writer);
  EXPECT_EQ(Count(Log(), " is a link or not a regular file: removed, not shown.\r\n"), 1u) << Log();
  EXPECT_NE(Log().find(node), std::string::npos) << Log();
  // A message that comes after is shown as ever.
  bbs.Write("NODE3.RA", "Hello\r\n");
  ClearScreen();
  EXPECT_NE(fakes.line.TakeSent().find("Hello"), std::string::npos);
}

// One broadcast file may reach several nodes through hard links: it is a
// message, and only this node's name of it goes.
TEST_F(NodeMessagesTest, AHardLinkedBroadcastIsShown) {
  bbs.Write("BROADCAST", "To all nodes\r\n");
  fs::create_hard_link(bbs.File("BROADCAST"), bbs.File("NODE3.RA"));
  ClearScreen();
  EXPECT_NE(fakes.line.TakeSent().find("To all nodes"), std::string::npos);
  EXPECT_FALSE(bbs.Exists("NODE3.RA"));
  EXPECT_EQ(bbs.Read("BROADCAST"), "To all nodes\r\n");
}

// A message of megabytes is shown up to its first 64 KiB; the rest is
// dropped, with a line in the log, and the file goes all the same.
TEST_F(NodeMessagesTest, AHugeMessageIsCutAt64KiB) {
  const std::string line = std::string(62, 'm') + "\r\n";
  std::string huge;
  while (huge.size() < (4u << 20)) huge += line;
  bbs.Write("NODE3.RA", huge);
  ClearScreen();
  const std::string sent = fakes.line.TakeSent();
  EXPECT_EQ(Count(sent, line), 65536 / line.size());
  EXPECT_FALSE(bbs.Exists("NODE3.RA"));
  EXPECT_EQ(Count(Log(), "NODE3.RA: only the first 65536 bytes of the message are shown.\r\n"), 1u) << Log();
}

// In a folder where only a file's owner may remove it, another user's link
// stays: it is logged once and then left alone, never followed.
TEST_F(NodeMessagesTest, ALinkThatCannotBeRemovedIsLoggedOnceAndIgnored) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the link and the node two different users";
  test::TempDir elsewhere;
  elsewhere.Write("victim", "nobody's own\r\n");
  ASSERT_EQ(chown(elsewhere.File("victim").c_str(), test::kNobody, test::kNoGroup), 0);
  ASSERT_EQ(chmod(elsewhere.File("victim").c_str(), 0600), 0);
  ASSERT_EQ(chmod(elsewhere.path().c_str(), 0755), 0);
  fs::create_symlink(elsewhere.File("victim"), bbs.File("NODE3.RA"));
  bbs.Write("RA.LOG", "");
  ASSERT_EQ(chmod(bbs.File("RA.LOG").c_str(), 0666), 0);
  ASSERT_EQ(chmod(bbs.path().c_str(), 01777), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!test::BecomeNobody()) _exit(2);
    ClearScreen();
    ClearScreen();
    const bool shown = fakes.line.TakeSent().find("nobody's own") != std::string::npos;
    _exit(shown ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the link's target was shown: " << status;
  EXPECT_TRUE(fs::is_symlink(bbs.File("NODE3.RA")));
  EXPECT_EQ(Count(Log(), " is a link or not a regular file and cannot be removed: ignored.\r\n"), 1u) << Log();
}

// Another node writes messages while the door shows and deletes them: each
// writer creates the file or appends to it under its sharing lock, writes
// one message (in two pieces, so that a read may find half of it) and
// closes. Every message is shown, and none twice.
TEST_F(NodeMessagesTest, MessagesWrittenMeanwhileAreShownOnceEach) {
  constexpr int kMessages = 2000;
  const std::string path = bbs.DosDirectory() + "NODE3.RA";
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    for (int i = 0; i < kMessages; ++i) {
      const uint8_t mode = i % 2 == 0 ? platform::file_mode::kWriteDenyAll : platform::file_mode::kReadWriteDenyWrite;
      platform::DosFile file;
      while (file.OpenOrCreate(path, mode) == platform::kAccessDenied) {
      }
      int64_t end = 0;
      const std::string message = "message " + std::to_string(i);
      if (file.Size(&end) != 0 || file.Seek(end) != 0 || file.Write(message.data(), 8) != 0 ||
          file.Write(message.data() + 8, message.size() - 8) != 0 || file.Write("\r\n", 2) != 0) {
        _exit(1);
      }
      file.Close();
    }
    _exit(0);
  }
  std::string sent;
  int status = 0;
  while (waitpid(writer, &status, WNOHANG) == 0) {
    ClearScreen();
    sent += fakes.line.TakeSent();
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // What the last writers left.
  ClearScreen();
  ClearScreen();
  sent += fakes.line.TakeSent();
  EXPECT_FALSE(bbs.Exists("NODE3.RA"));
  std::map<int, int> shown;
  const std::regex message("message ([0-9]+)\r\n");
  for (std::sregex_iterator at(sent.begin(), sent.end(), message), end; at != end; ++at) {
    ++shown[std::stoi((*at)[1].str())];
  }
  int lost = 0;
  int twice = 0;
  for (int i = 0; i < kMessages; ++i) {
    if (shown[i] == 0) ++lost;
    if (shown[i] > 1) ++twice;
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(shown.size(), static_cast<size_t>(kMessages));
}

// A writer that holds the file past the delete's wait: the message stays
// for the next clear, which shows only what came after, and a line the
// writer had begun is shown once, whole.
TEST_F(NodeMessagesTest, AMessageAWriterHoldsIsLeftAndGoneOnWithAtTheNextClear) {
  bbs.Write("NODE3.RA", "first\r\nhal");
  platform::DosFile writer;
  ASSERT_EQ(writer.Open(bbs.DosDirectory() + "NODE3.RA", platform::file_mode::kReadWriteDenyNone), 0);
  ASSERT_EQ(writer.TryLockExclusive(), 0);
  ClearScreen();
  std::string sent = fakes.line.TakeSent();
  EXPECT_NE(sent.find("first"), std::string::npos);
  EXPECT_EQ(sent.find("hal"), std::string::npos);
  EXPECT_TRUE(bbs.Exists("NODE3.RA"));
  ASSERT_EQ(writer.Seek(10), 0);
  ASSERT_EQ(writer.Write("f\r\nsecond\r\n", 11), 0);
  writer.Close();
  ClearScreen();
  sent = fakes.line.TakeSent();
  EXPECT_EQ(sent.find("first"), std::string::npos);
  EXPECT_NE(sent.find("half\r\n"), std::string::npos);
  EXPECT_NE(sent.find("second"), std::string::npos);
  EXPECT_FALSE(bbs.Exists("NODE3.RA"));
}

}  // namespace
}  // namespace quelm
