// The wall file: what its lines load as, scrolling at twelve, saving, and
// two nodes adding lines at the same moment.
#include "app/wall_file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "door/session/door_state.h"
#include "platform/runtime.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

struct LoadCase {
  std::string bytes;
  int count;
  std::vector<std::pair<int, std::string>> lines;  // colour, text
};

TEST(WallFileTest, LinesLoadAsColourAndText) {
  const std::string hundred(100, 'x');
  const LoadCase cases[] = {
      {"", 0, {}},
      {"12:hello\r\n7:x\r\n", 2, {{12, "hello"}, {7, "x"}}},
      {"abc\r\n", 1, {{0, "abc"}}},
      {"ab:x\r\n", 1, {{0, "x"}}},
      {":abc\r\n", 1, {{0, ":abc"}}},
      {"123:x\r\n", 1, {{0, "123:x"}}},
      {" 5:y\r\n", 1, {{5, "y"}}},
      {"5 :y\r\n", 1, {{0, "y"}}},
      {"-3:neg", 1, {{-3, "neg"}}},
      {"9:" + hundred, 1, {{9, std::string(76, 'x')}}},
      {"1:a\nb\r\n2:c", 2, {{1, "a\nb"}, {2, "c"}}},
      {"1:a\r\r\n", 2, {{1, "a"}, {0, ""}}},
      {"1:a\r\n\x1a" "2:b\r\n", 1, {{1, "a"}}},
      {"1:a\x1a", 1, {{1, "a"}}},
      {"\r\n\r\n", 2, {{0, ""}, {0, ""}}},
  };
  for (const LoadCase& c : cases) {
    ResetWallLines();
    ParseWall(c.bytes);
    const WallLinesState& wall = WallLines();
    ASSERT_EQ(wall.count, c.count) << c.bytes;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(wall.colour[i], c.lines[i].first) << c.bytes;
      EXPECT_EQ(wall.text[i], c.lines[i].second) << c.bytes;
    }
  }
}

TEST(WallFileTest, ALineWithoutPrefixKeepsTheColourItsSlotHad) {
  ResetWallLines();
  ParseWall("5:first\r\n");
  ParseWall("plain\r\n");
  EXPECT_EQ(WallLines().colour[0], 5);
  EXPECT_EQ(WallLines().text[0], "plain");
}

TEST(WallFileTest, MoreThanTwelveLinesLoadAsTheFirstTwelve) {
  std::string bytes;
  for (int i = 1; i <= 15; ++i) bytes += std::to_string(i) + ":line" + std::to_string(i) + "\r\n";
  ResetWallLines();
  ParseWall(bytes);
  EXPECT_EQ(WallLines().count, 12);
  EXPECT_EQ(WallLines().text[11], "line12");
}

TEST(WallFileTest, AddingToAFullWallScrollsTheOldestOut) {
  ResetWallLines();
  for (int16_t i = 1; i <= 12; ++i) AddWallLine("line" + std::to_string(i), i);
  AddWallLine("new", 9);
  const WallLinesState& wall = WallLines();
  ASSERT_EQ(wall.count, 12);
  for (int slot = 0; slot < 11; ++slot) {
    EXPECT_EQ(wall.text[slot], "line" + std::to_string(slot + 2));
    EXPECT_EQ(wall.colour[slot], slot + 2);
  }
  EXPECT_EQ(wall.text[11], "new");
  EXPECT_EQ(wall.colour[11], 9);
}

class WallFileOnDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorState();
    ResetWallLines();
    Door().HomeDir = home.DosDirectory();
  }
  // Runs a wall operation and returns the run-time error it ended with, or 0.
  template <typename Operation>
  int RunTimeErrorOf(Operation operation) {
    try {
      operation();
    } catch (const platform::ProgramEnd& end) {
      EXPECT_TRUE(end.error_address.has_value());
      return end.exit_code;
    }
    return 0;
  }
  test::TempDir home;
};

TEST_F(WallFileOnDiskTest, AMissingWallIsCreatedEmpty) {
  LoadWall();
  EXPECT_EQ(WallLines().count, 0);
  ASSERT_TRUE(home.Exists("QUELM.DAT"));
  EXPECT_EQ(home.Read("QUELM.DAT"), "");
}

TEST_F(WallFileOnDiskTest, AddingWritesTheWallWithTheNewLineLast) {
  std::string five;
  for (int i = 1; i <= 5; ++i) five += std::to_string(i) + ":line " + std::to_string(i) + "\r\n";
  home.Write("QUELM.DAT", five);
  LoadWall();
  AddLineToWallFile("sixth", 9);
  EXPECT_EQ(home.Read("QUELM.DAT"), five + "9:sixth\r\n");
  EXPECT_FALSE(home.Exists("QUELM.NEW"));
}

TEST_F(WallFileOnDiskTest, AnEmptyWallGetsExactlyOneLine) {
  home.Write("QUELM.DAT", "");
  LoadWall();
  AddLineToWallFile("hello there", 12);
  EXPECT_EQ(home.Read("QUELM.DAT"), "12:hello there\r\n");
}

TEST_F(WallFileOnDiskTest, AddingReadsTheWallAsItIsNow) {
  home.Write("QUELM.DAT", "1:old\r\n");
  LoadWall();
  home.Write("QUELM.DAT", "1:old\r\n2:from another node\r\n");
  AddLineToWallFile("mine", 3);
  EXPECT_EQ(home.Read("QUELM.DAT"), "1:old\r\n2:from another node\r\n3:mine\r\n");
}

TEST_F(WallFileOnDiskTest, AWallThatCannotBeReadIsNeverReplaced) {
  std::filesystem::create_directory(home.File("QUELM.DAT"));
  EXPECT_NE(RunTimeErrorOf([] { LoadWall(); }), 0);
  EXPECT_TRUE(std::filesystem::is_directory(home.File("QUELM.DAT")));
}

TEST_F(WallFileOnDiskTest, AFailedSaveLeavesTheOldWallWhole) {
  home.Write("QUELM.DAT", "4:keep me\r\n");
  std::filesystem::create_directory(home.File("QUELM.NEW"));  // the new file cannot be made
  EXPECT_NE(RunTimeErrorOf([] { AddLineToWallFile("lost", 5); }), 0);
  EXPECT_EQ(home.Read("QUELM.DAT"), "4:keep me\r\n");
}

TEST_F(WallFileOnDiskTest, LowerCaseWallFileIsFound) {
  home.Write("quelm.dat", "2:lower\r\n");
  LoadWall();
  EXPECT_EQ(WallLines().count, 1);
  AddLineToWallFile("more", 3);
  EXPECT_EQ(home.Read("quelm.dat"), "2:lower\r\n3:more\r\n");
  EXPECT_FALSE(home.Exists("QUELM.DAT"));
}

// Two processes add six lines each, interleaved as fast as they can; without
// the lock one node's save would drop lines the other had just added.
TEST_F(WallFileOnDiskTest, TwoNodesAddingAtOnceKeepEveryLine) {
  constexpr int kLinesEach = 6;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t children[2];
  for (int node = 0; node < 2; ++node) {
    children[node] = fork();
    ASSERT_GE(children[node], 0);
    if (children[node] == 0) {
      char go;
      if (read(ready[0], &go, 1) != 1) _exit(2);
      try {
        for (int i = 0; i < kLinesEach; ++i) {
          AddLineToWallFile("node" + std::to_string(node + 1) + " line" + std::to_string(i), static_cast<int16_t>(node + 1));
        }
      } catch (...) {
        _exit(1);
      }
      _exit(0);
    }
  }
  ASSERT_EQ(write(ready[1], "gg", 2), 2);  // both start at the same moment
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  close(ready[0]);
  close(ready[1]);
  ResetWallLines();
  LoadWall();
  ASSERT_EQ(WallLines().count, 2 * kLinesEach);
  int next[2] = {0, 0};
  for (int slot = 0; slot < WallLines().count; ++slot) {
    const int node = WallLines().colour[slot] - 1;
    ASSERT_TRUE(node == 0 || node == 1);
    EXPECT_EQ(WallLines().text[slot], "node" + std::to_string(node + 1) + " line" + std::to_string(next[node]));
    ++next[node];
  }
}

}  // namespace
}  // namespace quelm
