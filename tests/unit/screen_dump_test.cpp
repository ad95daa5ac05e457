// The screen dump (DOOR_SCREEN_DUMP) in a folder others may write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/console.h"
#include "platform/local_screen.h"
#include "support/temp_dir.h"

namespace quelm::platform {
namespace {

constexpr uintmax_t kDumpBytes = kScreenColumns * kScreenRows * 2 + 3;

// A FIFO planted at the dump's temporary name (PATH.new), with nobody to
// read it, and one at the dump's own name: the door neither waits on
// either nor writes into one; the dump is a file of its own all the same.
TEST(ScreenDumpTest, AFifoAtTheDumpsNamesNeverHoldsTheDoor) {
  test::TempDir folder;
  const std::string dump = folder.File("screen.dump");
  ASSERT_EQ(mkfifo((dump + ".new").c_str(), 0666), 0);
  ASSERT_EQ(mkfifo(dump.c_str(), 0666), 0);
  const pid_t child = fork();
  if (child == 0) {
    alarm(10);  // only a bound for a failing test
    setenv("DOOR_SCREEN_DUMP", dump.c_str(), 1);
    Screen().Write('Q');
    PresentScreen();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the screen dump waited on a FIFO";
  EXPECT_TRUE(std::filesystem::is_regular_file(dump));
  EXPECT_EQ(std::filesystem::file_size(dump), kDumpBytes);
  EXPECT_EQ(folder.Read("screen.dump").front(), 'Q');
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dump + ".new")));
}

}  // namespace
}  // namespace quelm::platform
