#include "door/core/door_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "door/core/door_state.h"
#include "door/core/language.h"
#include "door/core/ra_config.h"
#include "platform/dos_files.h"
#include "support/fakes.h"
#include "support/language_files.h"
#include "support/nobody.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

class DoorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    // 21 December 1993, 11:27:11.
    fakes.clock.start = platform::DateTime{1993, 12, 21, 2, 11, 27, 11, 0};
    ConfigImage().SetLogFile(bbs.DosDirectory() + "RA.LOG");
    Door().SystemDir = bbs.DosDirectory();
  }
  void TearDown() override { ResetAll(); }
  static void ResetAll() {
    ResetDoorState();
    ResetLanguage();
    ConfigImage().Clear();
  }

  test::FakePlatform fakes;
  test::TempDir bbs;
};

struct LogCase {
  uint8_t style;
  uint8_t node;
  const char* line;
};

TEST_F(DoorLogTest, WritesLinesInTheFullAndTheShortForm) {
  const LogCase cases[] = {
      {0, 1, "> 21-Dec 11:27:11 RA01 Carrier lost.\r\n"},
      {0, 12, "> 21-Dec 11:27:11 RA12 Carrier lost.\r\n"},
      {0, 123, "> 21-Dec 11:27:11 RA123 Carrier lost.\r\n"},
      {1, 1, "> 11:27:11  Carrier lost.\r\n"},
      {255, 12, "> 11:27:11  Carrier lost.\r\n"},
  };
  for (const LogCase& c : cases) {
    ConfigImage().SetLogStyle(c.style);
    Door().NodeNumber = c.node;
    WriteLogLine("Carrier lost.");
    EXPECT_EQ(bbs.Read("RA.LOG"), c.line) << "style " << int{c.style} << " node " << int{c.node};
    std::remove(bbs.File("RA.LOG").c_str());
  }
}

TEST_F(DoorLogTest, TheDateTakesTheLanguagesMonthNameWithoutItsColour) {
  bbs.Write("MONTHS.RAL", test::RalFile(400, {{prompt::kMonthNames + 12, {14, "Dez"}}}));
  LanguageOptions().ShowLanguageWarnings = false;
  LanguageOptions().DefaultPromptFile = bbs.DosDirectory() + "MONTHS.RAL";
  Door().WorkDir = bbs.DosDirectory();
  LoadLanguage();
  ASSERT_EQ(GetPrompt(prompt::kMonthNames + 12), "`A14:Dez") << "the language in use";
  WriteLogLine("Carrier lost.");
  EXPECT_EQ(bbs.Read("RA.LOG"), "> 21-Dez 11:27:11 RA01 Carrier lost.\r\n");
}

TEST_F(DoorLogTest, AppendsToTheLogAndCreatesAMissingOne) {
  WriteLogLine("first");
  fakes.clock.AdvanceMilliseconds(2'000);
  WriteLogLine(std::string(300, 'x'));
  EXPECT_EQ(bbs.Read("RA.LOG"),
            "> 21-Dec 11:27:11 RA01 first\r\n> 21-Dec 11:27:13 RA01 " + std::string(255, 'x') + "\r\n");
}

TEST_F(DoorLogTest, PutsTheNodeNumberIntoTheLogPath) {
  const std::pair<std::string, std::string> cases[] = {
      {"NODE*N.LOG", "NODE2.LOG"},
      {"node*n.log", "NODE2.LOG"},  // the path is taken in upper case
      {"*N-*N.LOG", "2-*N.LOG"},    // only the first one
  };
  Door().NodeNumber = 2;
  for (const auto& [configured, written] : cases) {
    ConfigImage().SetLogFile(bbs.DosDirectory() + configured);
    WriteLogLine("Hello");
    EXPECT_TRUE(bbs.Exists(written)) << configured;
  }
}

TEST_F(DoorLogTest, SwallowsEveryFailure) {
  ConfigImage().SetLogFile(bbs.DosDirectory() + "MISSING\\RA.LOG");
  WriteLogLine("lost");
  ConfigImage().SetLogFile("");
  WriteLogLine("lost");
  // A log another program holds for itself: the entry is lost, the file kept.
  ConfigImage().SetLogFile(bbs.DosDirectory() + "RA.LOG");
  bbs.Write("RA.LOG", "kept\r\n");
  platform::DosFile holder;
  ASSERT_EQ(holder.Open(bbs.DosDirectory() + "RA.LOG", platform::file_mode::kReadWriteDenyAll), 0);
  WriteLogLine("lost");
  holder.Close();
  EXPECT_EQ(bbs.Read("RA.LOG"), "kept\r\n");
  WriteLogLine("written");
  EXPECT_EQ(bbs.Read("RA.LOG"), "kept\r\n> 21-Dec 11:27:11 RA01 written\r\n");
}

// Two nodes appending to one log at the same time, on the real clock so
// that a node shut out for a moment really waits before it tries again:
// every line arrives, and whole.
TEST(DoorLogConcurrencyTest, KeepsTheLinesOfTwoNodesApart) {
  constexpr int kLinesPerNode = 1000;
  test::TempDir bbs;
  ResetDoorState();
  ConfigImage().Clear();
  ConfigImage().SetLogFile(bbs.DosDirectory() + "RA.LOG");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  Door().NodeNumber = child == 0 ? 2 : 1;
  const std::string text(60, child == 0 ? '2' : '1');
  for (int i = 0; i < kLinesPerNode; ++i) WriteLogLine(text);
  if (child == 0) _exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::istringstream log(bbs.Read("RA.LOG"));
  // "> 21-Dec 11:27:11 " and one node's tag and text, nothing of the other's.
  constexpr size_t kStampLength = 18;
  const std::string node_one = "RA01 " + std::string(60, '1') + "\r";
  const std::string node_two = "RA02 " + std::string(60, '2') + "\r";
  int lines = 0;
  for (std::string line; std::getline(log, line); ++lines) {
    const std::string tail = line.size() > kStampLength ? line.substr(kStampLength) : std::string();
    EXPECT_TRUE(line.starts_with("> ") && (tail == node_one || tail == node_two)) << line;
  }
  EXPECT_EQ(lines, 2 * kLinesPerNode);
  ResetDoorState();
  ConfigImage().Clear();
}

TEST_F(DoorLogTest, WritesTheActivityFileOnMultiLineSystems) {
  ConfigImage().SetMultiLine(1);
  Door().NodeNumber = 3;
  WriteActivity("Using a door created with YARV v3.00");
  EXPECT_EQ(bbs.Read("UserDoes.3"), "Using a door created with YARV v3.00\r\n");
  WriteActivity(std::string(80, 'a'));
  EXPECT_EQ(bbs.Read("UserDoes.3"), std::string(70, 'a') + "\r\n");

  // The node message directory, when there is one, holds it instead.
  test::TempDir messages;
  ConfigImage().SetNodeMessageDirectory(" " + messages.path() + " ");
  WriteActivity("Here");
  EXPECT_EQ(messages.Read("UserDoes.3"), "Here\r\n");
  DeleteActivity();
  EXPECT_FALSE(messages.Exists("UserDoes.3"));
  EXPECT_TRUE(bbs.Exists("UserDoes.3"));
}

TEST_F(DoorLogTest, WritesNoActivityFileOnASingleLineSystemButStillDeletesOne) {
  Door().NodeNumber = 1;
  WriteActivity("Using a door");
  EXPECT_FALSE(bbs.Exists("UserDoes.1"));
  bbs.Write("UserDoes.1", "left over\r\n");
  DeleteActivity();
  EXPECT_FALSE(bbs.Exists("UserDoes.1"));
  DeleteActivity();  // nothing to delete: no failure
  ConfigImage().SetNodeMessageDirectory(bbs.DosDirectory() + "MISSING");
  ConfigImage().SetMultiLine(1);
  WriteActivity("nowhere to go");
}

namespace fs = std::filesystem;

// Whatever another user left at UserDoes.<n> (a link to a file of the door's
// user or of root, a link to nothing, a FIFO) is removed and the file made
// anew: nothing is written through it.
TEST_F(DoorLogTest, WhateverIsAtTheActivityFileIsReplacedNeverWrittenThrough) {
  ConfigImage().SetMultiLine(1);
  Door().NodeNumber = 3;
  test::TempDir elsewhere;
  const std::function<void()> plant[] = {
      [&] { fs::create_symlink(elsewhere.File("victim"), bbs.File("UserDoes.3")); },
      [&] { fs::create_symlink(elsewhere.File("missing"), bbs.File("UserDoes.3")); },
      [&] { ASSERT_EQ(mkfifo(bbs.File("UserDoes.3").c_str(), 0666), 0); },
      [&] { bbs.Write("UserDoes.3", "left over by a crash\r\n"); },
  };
  for (size_t i = 0; i < std::size(plant); ++i) {
    SCOPED_TRACE(i);
    elsewhere.Write("victim", "untouched");
    ASSERT_EQ(chmod(elsewhere.File("victim").c_str(), 0600), 0);
    plant[i]();
    WriteActivity("Using a door");
    // Checked first: reading a FIFO left there would wait for ever.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(bbs.File("UserDoes.3"))));
    EXPECT_EQ(bbs.Read("UserDoes.3"), "Using a door\r\n");
    EXPECT_EQ(elsewhere.Read("victim"), "untouched");
    EXPECT_FALSE(elsewhere.Exists("missing"));
    DeleteActivity();
  }
}

// In a folder where only a file's owner may remove it (the sticky bit),
// another user's link at the activity file cannot be removed: no activity
// is written, through it or at all, and the log says which file and why.
// Root may remove anything, so the node runs as an unprivileged user.
TEST_F(DoorLogTest, AnotherUsersLinkThatCannotBeRemovedIsNamedInTheLog) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the link and the node two different users";
  ConfigImage().SetMultiLine(1);
  Door().NodeNumber = 3;
  test::TempDir elsewhere;
  elsewhere.Write("victim", "untouched");
  ASSERT_EQ(chown(elsewhere.File("victim").c_str(), test::kNobody, test::kNoGroup), 0);
  ASSERT_EQ(chmod(elsewhere.File("victim").c_str(), 0600), 0);
  ASSERT_EQ(chmod(elsewhere.path().c_str(), 0755), 0);
  fs::create_symlink(elsewhere.File("victim"), bbs.File("UserDoes.3"));
  bbs.Write("RA.LOG", "");
  ASSERT_EQ(chmod(bbs.File("RA.LOG").c_str(), 0666), 0);
  ASSERT_EQ(chmod(bbs.path().c_str(), 01777), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!test::BecomeNobody()) _exit(2);
    WriteActivity("Using a door");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(elsewhere.Read("victim"), "untouched");
  EXPECT_TRUE(fs::is_symlink(bbs.File("UserDoes.3")));
  EXPECT_NE(bbs.Read("RA.LOG").find("RA03 Cannot remove " + bbs.File("UserDoes.3") +
                                    " (access denied): no activity is written.\r\n"),
            std::string::npos)
      << bbs.Read("RA.LOG");
}

// A log that is a FIFO whose reader has stopped reading: the entries that
// fit go in whole, the rest are lost, and the door never waits for it.
TEST_F(DoorLogTest, AFifoLogIsWrittenWithoutWaiting) {
  ASSERT_EQ(mkfifo(bbs.File("RA.LOG").c_str(), 0600), 0);
  const int reader = open(bbs.File("RA.LOG").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // Far more than a pipe holds.
  constexpr int kEntries = 4000;
  for (int i = 0; i < kEntries; ++i) WriteLogLine("entry");
  std::string arrived;
  char buffer[4096];
  for (ssize_t count; (count = read(reader, buffer, sizeof buffer)) > 0;) arrived.append(buffer, count);
  close(reader);
  const std::string line = "> 21-Dec 11:27:11 RA01 entry\r\n";
  ASSERT_FALSE(arrived.empty());
  EXPECT_EQ(arrived.size() % line.size(), 0u);
  EXPECT_LT(arrived.size(), kEntries * line.size());
  EXPECT_EQ(arrived.substr(0, line.size()), line);
  EXPECT_EQ(arrived.substr(arrived.size() - line.size()), line);
  // The system's empty device takes the log's lines too.
  ConfigImage().SetLogFile("/dev/null");
  WriteLogLine("entry");
}

}  // namespace
}  // namespace quelm
