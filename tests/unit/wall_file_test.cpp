// The wall file: what its lines load as, scrolling at twelve, saving, two
// nodes adding lines at the same moment, a wall shared by door folders
// through symbolic links, a folder the door may not write in, a lock held
// too long.
#include "app/wall_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

#include "door/core/door_state.h"
#include "door/core/ra_config.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"
#include "platform/termination.h"
#include "support/door_fixture.h"
#include "support/nobody.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

// Runs a wall operation and returns the run-time error it ended with, 0 when
// it did not end, or -1 for an end that is no run-time error.
int RunTimeErrorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const platform::ProgramEnd& end) {
    return end.error_address ? end.exit_code : -1;
  }
  return 0;
}

// The bytes this process has read so far, from files and everything else.
int64_t BytesReadByThisProcess() {
  std::ifstream io("/proc/self/io");
  std::string name;
  int64_t value = 0;
  while (io >> name >> value) {
    if (name == "rchar:") return value;
  }
  return -1;
}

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
      {"1:a\nb\r\n2:c", 3, {{1, "a"}, {0, "b"}, {2, "c"}}},  // a lone LF ends a line too
      {"1:a\n\n2:b\n", 3, {{1, "a"}, {0, ""}, {2, "b"}}},
      {"1:a\n\r2:b", 3, {{1, "a"}, {0, ""}, {2, "b"}}},
      {"1:a\r\r\n", 2, {{1, "a"}, {0, ""}}},
      {"1:a\r\n\x1a"
       "2:b\r\n",
       1,
       {{1, "a"}}},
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
  void TearDown() override { ConfigImage().Clear(); }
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
  EXPECT_GT(RunTimeErrorOf([] { LoadWall(); }), 0);
  EXPECT_TRUE(std::filesystem::is_directory(home.File("QUELM.DAT")));
}

TEST_F(WallFileOnDiskTest, AFailedSaveLeavesTheOldWallWhole) {
  home.Write("QUELM.DAT", "4:keep me\r\n");
  std::filesystem::create_directory(home.File("QUELM.NEW"));  // the new file cannot be made
  EXPECT_GT(RunTimeErrorOf([] { AddLineToWallFile("lost", 5); }), 0);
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
          AddLineToWallFile("node" + std::to_string(node + 1) + " line" + std::to_string(i),
                            static_cast<int16_t>(node + 1));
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

TEST_F(WallFileOnDiskTest, APassReadsTheWallOnlyAsFarAsItsTwelfthLine) {
  std::string twelve;
  for (int i = 1; i <= 12; ++i) twelve += std::to_string(i) + ":line " + std::to_string(i) + "\r\n";
  home.Write("QUELM.DAT", twelve + std::string(1 << 20, 'x'));
  const int64_t before = BytesReadByThisProcess();
  LoadWall();
  const int64_t read = BytesReadByThisProcess() - before;
  ASSERT_EQ(WallLines().count, 12);
  EXPECT_EQ(WallLines().text[11], "line 12");
  EXPECT_LT(read, 64 * 1024) << "bytes read for a wall of " << twelve.size();
}

TEST_F(WallFileOnDiskTest, SavingKeepsTheWallsPermissionsAndOwner) {
  home.Write("QUELM.DAT", "1:old\r\n");
  ASSERT_EQ(chmod(home.File("QUELM.DAT").c_str(), 0660), 0);
  // Only a privileged door may keep another owner; any door keeps the mode.
  const bool privileged = geteuid() == 0;
  if (privileged) {
    ASSERT_EQ(chown(home.File("QUELM.DAT").c_str(), 4321, 4322), 0);
  }
  AddLineToWallFile("new", 2);
  EXPECT_EQ(home.Read("QUELM.DAT"), "1:old\r\n2:new\r\n");
  struct stat status {};
  ASSERT_EQ(stat(home.File("QUELM.DAT").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0660u);
  if (privileged) {
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 4322u);
  }
}

// Two door folders share one wall in a third folder: one through an
// absolute link, the other through a relative one.
TEST_F(WallFileOnDiskTest, DoorFoldersSharingAWallThroughLinksShareItAndItsLock) {
  test::TempDir shared;
  test::TempDir other;
  shared.Write("QUELM.DAT", "1:first\r\n");
  ASSERT_EQ(chmod(shared.File("QUELM.DAT").c_str(), 0664), 0);
  fs::create_symlink(shared.File("QUELM.DAT"), home.File("QUELM.DAT"));
  fs::create_symlink("../" + fs::path(shared.path()).filename().string() + "/QUELM.DAT", other.File("QUELM.DAT"));

  LoadWall();
  EXPECT_EQ(WallLines().count, 1);
  AddLineToWallFile("from the first door", 2);
  Door().HomeDir = other.DosDirectory();
  AddLineToWallFile("from the second door", 3);

  EXPECT_EQ(shared.Read("QUELM.DAT"), "1:first\r\n2:from the first door\r\n3:from the second door\r\n");
  for (const test::TempDir* door : {&home, &other}) {
    EXPECT_TRUE(fs::is_symlink(door->File("QUELM.DAT")));
    EXPECT_FALSE(door->Exists("QUELM.LCK"));
    EXPECT_FALSE(door->Exists("QUELM.NEW"));
  }
  EXPECT_TRUE(shared.Exists("QUELM.LCK"));
  EXPECT_FALSE(shared.Exists("QUELM.NEW"));
  EXPECT_EQ(fs::status(shared.File("QUELM.DAT")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write |
                fs::perms::others_read);

  // A node of the other folder holding the shared lock keeps this one out.
  platform::DosFile holder;
  ASSERT_EQ(holder.Open(shared.DosDirectory() + "QUELM.LCK", platform::file_mode::kReadWriteDenyNone), 0);
  ASSERT_EQ(holder.TryLockExclusive(), 0);
  platform::DosFile contender;
  ASSERT_EQ(contender.Open(shared.DosDirectory() + "QUELM.LCK", platform::file_mode::kReadWriteDenyNone), 0);
  EXPECT_EQ(contender.TryLockExclusive(), platform::kLockViolation);
}

// Whatever is at QUELM.NEW when a save begins (a crash's leftover, another
// user's file, a planted link) goes, and the new file is made anew there:
// nothing is written through a link and QUELM.DAT stays a file.
TEST_F(WallFileOnDiskTest, WhateverIsAtTheNewFileIsReplacedNeverWrittenThrough) {
  test::TempDir elsewhere;
  const std::function<void()> plant[] = {
      [&] { home.Write("QUELM.NEW", "left over"); },
      [&] { fs::create_symlink(elsewhere.File("victim"), home.File("QUELM.NEW")); },
      [&] { fs::create_symlink(elsewhere.File("missing"), home.File("QUELM.NEW")); },
  };
  for (size_t i = 0; i < std::size(plant); ++i) {
    SCOPED_TRACE(i);
    home.Write("QUELM.DAT", "1:wall\r\n");
    elsewhere.Write("victim", "untouched");
    plant[i]();
    AddLineToWallFile("new", 2);
    EXPECT_EQ(home.Read("QUELM.DAT"), "1:wall\r\n2:new\r\n");
    EXPECT_FALSE(fs::is_symlink(home.File("QUELM.DAT")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.File("QUELM.NEW"))));
    EXPECT_EQ(elsewhere.Read("victim"), "untouched");
    EXPECT_FALSE(elsewhere.Exists("missing"));
  }
}

// Root may write anywhere, which would hide what these tests are about, so
// each node runs in a child process as an unprivileged user.
class WallFolderPermissionsTest : public WallFileOnDiskTest {
 protected:
  void SetUp() override {
    WallFileOnDiskTest::SetUp();
    ASSERT_EQ(chmod(home.path().c_str(), 0755), 0);
  }
  // The run-time error of the operation in the child, 0, or -1.
  static int RunTimeErrorAsUnprivilegedNode(const std::function<void()>& operation) {
    const pid_t child = fork();
    if (child == 0) {
      if (geteuid() == 0 && !test::BecomeNobody()) _exit(255);
      const int error = RunTimeErrorOf(operation);
      _exit(error < 0 ? 254 : error);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) >= 254) return -1;
    return WEXITSTATUS(status);
  }
};

TEST_F(WallFolderPermissionsTest, AFolderTheDoorMayNotWriteHasItsWallRewrittenInPlace) {
  home.Write("QUELM.DAT", "1:old\r\n");
  ASSERT_EQ(chmod(home.File("QUELM.DAT").c_str(), 0666), 0);
  struct stat before {};
  ASSERT_EQ(stat(home.File("QUELM.DAT").c_str(), &before), 0);
  ASSERT_EQ(chmod(home.path().c_str(), 0555), 0);
  EXPECT_EQ(RunTimeErrorAsUnprivilegedNode([] { AddLineToWallFile("in place", 4); }), 0);
  ASSERT_EQ(chmod(home.path().c_str(), 0755), 0);
  EXPECT_EQ(home.Read("QUELM.DAT"), "1:old\r\n4:in place\r\n");
  struct stat status {};
  ASSERT_EQ(stat(home.File("QUELM.DAT").c_str(), &status), 0);
  EXPECT_EQ(status.st_ino, before.st_ino);
  EXPECT_FALSE(home.Exists("QUELM.NEW"));
  EXPECT_FALSE(home.Exists("QUELM.LCK"));

  // The lock is then the wall's own: a node that holds it keeps this one out.
  platform::DosFile holder;
  ASSERT_EQ(holder.Open(WallPath(), platform::file_mode::kReadWriteDenyNone), 0);
  ASSERT_EQ(holder.TryLockExclusive(), 0);
  ASSERT_EQ(chmod(home.path().c_str(), 0555), 0);
  test::FakePlatform fakes;  // the child's wait for the lock passes at once
  EXPECT_EQ(RunTimeErrorAsUnprivilegedNode([] { AddLineToWallFile("kept out", 5); }), platform::kLockViolation);
  ASSERT_EQ(chmod(home.path().c_str(), 0755), 0);
  EXPECT_EQ(home.Read("QUELM.DAT"), "1:old\r\n4:in place\r\n");
}

// In a folder where only a file's owner may remove it, another user's
// QUELM.NEW cannot be replaced: the save ends with a run-time error and the
// log says which file is in the way.
TEST_F(WallFolderPermissionsTest, AnotherUsersNewFileThatCannotBeRemovedIsNamedInTheLog) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a second user to own the file";
  home.Write("QUELM.DAT", "1:old\r\n");
  home.Write("QUELM.NEW", "another user's");
  home.Write("RA.LOG", "");
  ASSERT_EQ(chmod(home.File("QUELM.DAT").c_str(), 0666), 0);
  ASSERT_EQ(chmod(home.File("RA.LOG").c_str(), 0666), 0);
  ASSERT_EQ(chmod(home.path().c_str(), 01777), 0);
  ConfigImage().SetLogFile(home.DosDirectory() + "RA.LOG");
  EXPECT_EQ(RunTimeErrorAsUnprivilegedNode([] { AddLineToWallFile("not saved", 4); }), platform::kAccessDenied);
  EXPECT_EQ(home.Read("QUELM.DAT"), "1:old\r\n");
  EXPECT_NE(home.Read("RA.LOG").find("QUELM.NEW: the wall is not saved.\r\n"), std::string::npos)
      << home.Read("RA.LOG");
}

// A node whose lock holder never lets go: between tries the session goes
// on, and the wait has an end.
class WallLockWaitTest : public test::DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    platform::InstallClock(&clock);
    ResetWallLines();
    ConfigImage().SetLogFile(home.DosDirectory() + "RA.LOG");
    test::ActivateDoor(test::Caller::kAnsi);
    Door().HomeDir = home.DosDirectory();
    home.Write("QUELM.DAT", "1:old\r\n");
    ASSERT_EQ(holder.OpenOrCreate(home.DosDirectory() + "QUELM.LCK", platform::file_mode::kReadWriteDenyNone), 0);
    ASSERT_EQ(holder.TryLockExclusive(), 0);
  }
  void TearDown() override {
    platform::ResetTermination();
    platform::InstallClock(&fakes.clock);
    ConfigImage().Clear();
    DoorTest::TearDown();
  }
  std::string Log() const { return home.Exists("RA.LOG") ? home.Read("RA.LOG") : ""; }

  test::TempDir home;
  test::ActingClock clock{fakes.clock};
  platform::DosFile holder;
};

TEST_F(WallLockWaitTest, TheWaitEndsWithARunTimeErrorOrAsTheSessionEnds) {
  struct Case {
    const char* what;
    std::function<void(int waits)> at_wait;
    int end;             // the run-time error, or -1 for a door-chosen end
    const char* logged;  // the run-time error's log line is the exit procedure's
  };
  const Case cases[] = {
      {"the holder never lets go", [](int) {}, platform::kLockViolation, nullptr},
      {"the caller hangs up",
       [this](int waits) {
         if (waits == 20) fakes.line.carrier = false;
       },
       -1, "Carrier lost.\r\n"},
      {"the door is asked to end",
       [](int waits) {
         if (waits == 20) std::raise(SIGTERM);
       },
       -1, "Terminated by signal.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ResetTermination();
    platform::InstallTerminationHandlers();
    fakes.line.carrier = true;
    home.Write("RA.LOG", "");
    int waits = 0;
    clock.on_wait = [&] { c.at_wait(++waits); };
    const int64_t start = fakes.clock.MonotonicNanoseconds();
    int end = 0;
    try {
      AddLineToWallFile("never saved", 2);
    } catch (const platform::ProgramEnd& program_end) {
      end = program_end.error_address ? program_end.exit_code : -1;
    }
    EXPECT_EQ(end, c.end);
    if (c.logged != nullptr) {
      EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    }
    EXPECT_EQ(home.Read("QUELM.DAT"), "1:old\r\n");
    if (c.end > 0) {
      const int64_t waited = fakes.clock.MonotonicNanoseconds() - start;
      EXPECT_GE(waited, 30'000'000'000);
      EXPECT_LT(waited, 31'000'000'000);
    }
  }
}

// Runs the operation in a child process, as an unprivileged user when
// asked (and this process may become one), and returns its run-time error,
// 0 when it did not end, -1 for another end, or -2 when the child never
// ended on its own (a wait with no end, cut off by an alarm).
int RunTimeErrorInChild(const std::function<void()>& operation, bool unprivileged) {
  const pid_t child = fork();
  if (child == 0) {
    alarm(60);
    if (unprivileged && geteuid() == 0 && !test::BecomeNobody()) {
      _exit(255);
    }
    const int error = RunTimeErrorOf(operation);
    _exit(error < 0 ? 254 : error);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return -2;
  if (!WIFEXITED(status) || WEXITSTATUS(status) >= 254) return -1;
  return WEXITSTATUS(status);
}

// Two door folders share one wall through a hard link: each folder's
// QUELM.DAT is the same file. Two nodes, one in each folder, add six lines
// each at the same moment: no line is lost, and both names still lead to
// the one wall, with no lock file beside either.
TEST_F(WallFileOnDiskTest, DoorFoldersSharingAWallThroughAHardLinkKeepSharingIt) {
  constexpr int kLinesEach = 6;
  test::TempDir other;
  home.Write("QUELM.DAT", "1:first\r\n");
  fs::create_hard_link(home.File("QUELM.DAT"), other.File("QUELM.DAT"));
  const std::string folders[2] = {home.DosDirectory(), other.DosDirectory()};
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t children[2];
  for (int node = 0; node < 2; ++node) {
    children[node] = fork();
    ASSERT_GE(children[node], 0);
    if (children[node] == 0) {
      Door().HomeDir = folders[node];
      char go;
      if (read(ready[0], &go, 1) != 1) _exit(2);
      const int error = RunTimeErrorOf([node] {
        for (int i = 0; i < kLinesEach; ++i) {
          AddLineToWallFile("node" + std::to_string(node + 1) + " line" + std::to_string(i),
                            static_cast<int16_t>(node + 2));
        }
      });
      _exit(error == 0 ? 0 : 1);
    }
  }
  ASSERT_EQ(write(ready[1], "gg", 2), 2);
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  close(ready[0]);
  close(ready[1]);
  struct stat first {
  }, second{};
  ASSERT_EQ(stat(home.File("QUELM.DAT").c_str(), &first), 0);
  ASSERT_EQ(stat(other.File("QUELM.DAT").c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(first.st_nlink, 2u);
  for (const test::TempDir* folder : {&home, &other}) {
    EXPECT_FALSE(folder->Exists("QUELM.LCK"));
    EXPECT_FALSE(folder->Exists("QUELM.NEW"));
  }
  ResetWallLines();
  Door().HomeDir = other.DosDirectory();
  LoadWall();
  ASSERT_EQ(WallLines().count, 12);
  // The first line scrolled out, and all twelve added are there, each
  // node's in its order.
  int next[2] = {0, 0};
  for (int slot = 0; slot < WallLines().count; ++slot) {
    const int node = WallLines().colour[slot] - 2;
    ASSERT_TRUE(node == 0 || node == 1) << WallLines().text[slot];
    EXPECT_EQ(WallLines().text[slot], "node" + std::to_string(node + 1) + " line" + std::to_string(next[node]));
    ++next[node];
  }
}

// What another user can plant at QUELM.LCK in a shared wall folder: a link
// to a file of theirs or of root's, a link to nothing, a second name of
// another file, a FIFO. None is used as the lock, none is given the wall's
// owner or mode, and the log says why the wall was not saved.
class PlantedLockTest : public WallFileOnDiskTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool unprivileged() const { return GetParam(); }
};

TEST_P(PlantedLockTest, IsRefusedAndLeftAlone) {
  const bool root = geteuid() == 0;
  if (!unprivileged() && !root) GTEST_SKIP() << "the door running as root needs the tests to run as root";
  test::TempDir elsewhere;
  for (const test::TempDir* folder : {&home, &elsewhere}) ASSERT_EQ(chmod(folder->path().c_str(), 0777), 0);
  ConfigImage().SetLogFile(home.DosDirectory() + "RA.LOG");
  const std::function<void()> plant[] = {
      [&] { fs::create_symlink(elsewhere.File("victim"), home.File("QUELM.LCK")); },
      [&] { fs::create_symlink(elsewhere.File("missing"), home.File("QUELM.LCK")); },
      [&] { fs::create_hard_link(elsewhere.File("victim"), home.File("QUELM.LCK")); },
      [&] { ASSERT_EQ(mkfifo(home.File("QUELM.LCK").c_str(), 0666), 0); },
  };
  for (size_t i = 0; i < std::size(plant); ++i) {
    SCOPED_TRACE(i);
    fs::remove(home.File("QUELM.LCK"));
    home.Write("QUELM.DAT", "1:wall\r\n");
    home.Write("RA.LOG", "");
    elsewhere.Write("victim", "untouched");
    ASSERT_EQ(chmod(home.File("QUELM.DAT").c_str(), 0666), 0);
    ASSERT_EQ(chmod(home.File("RA.LOG").c_str(), 0666), 0);
    ASSERT_EQ(chmod(elsewhere.File("victim").c_str(), 0600), 0);
    // The victim is the door user's own file; the wall belongs to someone
    // else, whose owner a root door would hand on.
    const uid_t victim_owner = unprivileged() && root ? test::kNobody : geteuid();
    if (root) {
      ASSERT_EQ(chown(elsewhere.File("victim").c_str(), victim_owner, victim_owner), 0);
      ASSERT_EQ(chown(home.File("QUELM.DAT").c_str(), 4321, 4322), 0);
    }
    plant[i]();
    struct stat before {};
    ASSERT_EQ(lstat(home.File("QUELM.LCK").c_str(), &before), 0);

    EXPECT_EQ(RunTimeErrorInChild([] { AddLineToWallFile("not saved", 2); }, unprivileged()), platform::kAccessDenied);
    EXPECT_EQ(home.Read("QUELM.DAT"), "1:wall\r\n");
    EXPECT_NE(
        home.Read("RA.LOG").find(home.File("QUELM.LCK") + " is a link or not a regular file: the wall is not saved"),
        std::string::npos)
        << home.Read("RA.LOG");
    struct stat victim {};
    ASSERT_EQ(stat(elsewhere.File("victim").c_str(), &victim), 0);
    EXPECT_EQ(victim.st_mode & 07777, 0600u);
    EXPECT_EQ(victim.st_uid, victim_owner);
    EXPECT_EQ(elsewhere.Read("victim"), "untouched");
    EXPECT_FALSE(elsewhere.Exists("missing"));
    struct stat after {};
    ASSERT_EQ(lstat(home.File("QUELM.LCK").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
  }
}

INSTANTIATE_TEST_SUITE_P(Doors, PlantedLockTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& door) {
                           return door.param ? "AsAnOrdinaryUser" : "AsRoot";
                         });

// A QUELM.DAT that is a FIFO (with no writer, or with one that never
// writes) or, through a link, a device is no wall: the door says so and
// ends, without waiting on it and without replacing it.
TEST_F(WallFileOnDiskTest, AWallThatIsAFifoOrADeviceIsRefused) {
  ConfigImage().SetLogFile(home.DosDirectory() + "RA.LOG");
  struct Case {
    const char* what;
    std::function<void()> operation;
    bool silent_writer;
    bool device;
  };
  const Case cases[] = {
      {"a FIFO read", [] { LoadWall(); }, false, false},
      {"a FIFO with a silent writer read", [] { LoadWall(); }, true, false},
      {"a FIFO added to", [] { AddLineToWallFile("not saved", 2); }, true, false},
      {"a device read", [] { LoadWall(); }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(home.File("QUELM.DAT"));
    home.Write("RA.LOG", "");
    int writer = -1;
    if (c.device) {
      fs::create_symlink("/dev/null", home.File("QUELM.DAT"));
    } else {
      ASSERT_EQ(mkfifo(home.File("QUELM.DAT").c_str(), 0666), 0);
      if (c.silent_writer) writer = open(home.File("QUELM.DAT").c_str(), O_RDWR | O_NONBLOCK);
    }
    EXPECT_EQ(RunTimeErrorInChild(c.operation, false), platform::kAccessDenied);
    if (writer >= 0) close(writer);
    const std::string log = home.Read("RA.LOG");
    EXPECT_NE(log.find(home.File("QUELM.DAT") + (c.device ? " is a device" : " is a FIFO")), std::string::npos) << log;
    EXPECT_TRUE(c.device ? fs::is_symlink(home.File("QUELM.DAT")) : fs::is_fifo(home.File("QUELM.DAT")));
    EXPECT_FALSE(home.Exists("QUELM.NEW"));
  }
}

}  // namespace
}  // namespace quelm
