// The API's shared-file section: a small file of every node, read at any
// time and replaced under its lock: the lock and the new file's names, a
// change that leaves the file alone, a wait on a lock another node holds
// (bounded), two writers at once, and a save that a crash or a failure can
// never leave half done.
#include "quelm/shared_file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "platform/dos_files.h"
#include "platform/runtime.h"
#include "support/door_fixture.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;
using door::SharedFile;
using door::SharedFileOptions;

// The run-time error an operation ended with, 0 when it did not end.
int RunTimeErrorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const platform::ProgramEnd& end) {
    return end.error_address ? end.exit_code : -1;
  }
  return 0;
}

// A change that puts a line at the end of the file.
SharedFile::Change Appending(std::string line) {
  return [line = std::move(line)](std::string_view bytes) -> std::optional<std::string> {
    return std::string(bytes) + line + "\r\n";
  };
}

class SharedFileTest : public test::DoorTest {
 protected:
  std::string Path(const std::string& name) const { return folder.DosDirectory() + name; }
  test::TempDir folder;
  std::vector<std::string> logged;
};

TEST_F(SharedFileTest, ReadAndReplaceWithTheLockAndNewFileBesideIt) {
  const SharedFile scores(Path("SCORES.TXT"));
  EXPECT_EQ(scores.Read(), std::nullopt);
  EXPECT_TRUE(scores.Replace(Appending("ann 12")));
  EXPECT_TRUE(scores.Replace(Appending("bob 9")));
  EXPECT_EQ(scores.Read(), "ann 12\r\nbob 9\r\n");
  EXPECT_TRUE(folder.Exists("SCORES.LCK"));
  EXPECT_FALSE(folder.Exists("SCORES.NEW"));

  // A change that gives nothing leaves the file as it is.
  EXPECT_FALSE(scores.Replace([](std::string_view) { return std::nullopt; }));
  EXPECT_EQ(folder.Read("SCORES.TXT"), "ann 12\r\nbob 9\r\n");

  // The names the options give, for programs sharing one file under two.
  SharedFileOptions named;
  named.lock_name = "COMMON.LCK";
  named.new_file_name = "COMMON.NEW";
  EXPECT_TRUE(SharedFile(Path("OTHER.DAT"), named).Replace(Appending("x")));
  EXPECT_TRUE(folder.Exists("COMMON.LCK"));
  EXPECT_FALSE(folder.Exists("OTHER.LCK"));

  const SharedFile empty(Path("LAST"));
  empty.CreateIfMissing();
  EXPECT_EQ(empty.Read(), "");
  EXPECT_TRUE(folder.Exists("LAST.LCK"));
}

// Another node holds the lock in the middle of its own change: this one
// waits (the pause between tries is the door's), then reads the file again
// under the lock, so the other node's change stays.
TEST_F(SharedFileTest, AChangeWaitsForTheLockAndReadsTheFileAgainUnderIt) {
  folder.Write("ONELINER.DAT", "first\r\n");
  platform::DosFile holder;
  ASSERT_EQ(holder.OpenOrCreate(Path("ONELINER.LCK"), platform::file_mode::kReadWriteDenyNone), 0);
  ASSERT_EQ(holder.TryLockExclusive(), 0);
  int pauses = 0;
  SharedFileOptions options;
  options.lock_pause = [&](uint16_t) {
    if (++pauses == 3) {
      folder.Write("ONELINER.DAT", "first\r\nfrom another node\r\n");
      holder.Close();
    }
  };
  std::string seen;
  EXPECT_TRUE(SharedFile(Path("ONELINER.DAT"), options).Replace([&](std::string_view bytes) {
    seen = bytes;
    return std::string(bytes) + "mine\r\n";
  }));
  EXPECT_EQ(pauses, 3);
  EXPECT_EQ(seen, "first\r\nfrom another node\r\n");
  EXPECT_EQ(folder.Read("ONELINER.DAT"), "first\r\nfrom another node\r\nmine\r\n");
}

// A holder that never lets go: the wait has an end, a run-time error, and
// the file stays as it was.
TEST_F(SharedFileTest, ALockHeldTooLongEndsTheDoorWithARunTimeError) {
  folder.Write("HISCORE.DAT", "old\r\n");
  platform::DosFile holder;
  ASSERT_EQ(holder.OpenOrCreate(Path("HISCORE.LCK"), platform::file_mode::kReadWriteDenyNone), 0);
  ASSERT_EQ(holder.TryLockExclusive(), 0);
  int pauses = 0;
  SharedFileOptions options;
  options.lock_pause = [&](uint16_t milliseconds) {
    ++pauses;
    fakes.clock.AdvanceMilliseconds(milliseconds);
  };
  EXPECT_EQ(RunTimeErrorOf([&] { SharedFile(Path("HISCORE.DAT"), options).Replace(Appending("new")); }),
            platform::kLockViolation);
  EXPECT_EQ(pauses, 300);  // 30 seconds of tries every 100 ms
  EXPECT_EQ(folder.Read("HISCORE.DAT"), "old\r\n");
}

// Two processes append twenty lines each as fast as they can; without the
// lock one's save would drop lines the other had just added.
TEST_F(SharedFileTest, TwoWritersAtOnceKeepEveryLine) {
  constexpr int kLinesEach = 20;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t writers[2];
  for (int writer = 0; writer < 2; ++writer) {
    writers[writer] = fork();
    ASSERT_GE(writers[writer], 0);
    if (writers[writer] == 0) {
      char go;
      if (read(ready[0], &go, 1) != 1) _exit(2);
      SharedFileOptions options;
      options.lock_pause = [](uint16_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
      const SharedFile file(Path("WALL.TXT"), options);
      try {
        for (int i = 0; i < kLinesEach; ++i) file.Replace(Appending(std::to_string(writer) + " " + std::to_string(i)));
      } catch (...) {
        _exit(1);
      }
      _exit(0);
    }
  }
  ASSERT_EQ(write(ready[1], "gg", 2), 2);  // both start at the same moment
  for (const pid_t writer : writers) {
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  close(ready[0]);
  close(ready[1]);
  const std::string bytes = folder.Read("WALL.TXT");
  int next[2] = {0, 0};
  size_t lines = 0;
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = bytes.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    const int writer = bytes[at] - '0';
    ASSERT_TRUE(writer == 0 || writer == 1) << bytes;
    EXPECT_EQ(bytes.substr(at, end - at), std::to_string(writer) + " " + std::to_string(next[writer]++));
    ++lines;
    at = end + 2;
  }
  EXPECT_EQ(lines, 2u * kLinesEach);
}

// A save writes the new file beside the old and puts it in place in one
// step. A crash halfway leaves the new file half written and the old one
// whole, which readers go on seeing and the next save replaces; a save
// that fails ends with a run-time error and leaves the old file whole.
TEST_F(SharedFileTest, NoCrashOrFailedSaveLeavesTheFileHalfDone) {
  const SharedFile file(Path("LASTCALL.DAT"));
  folder.Write("LASTCALL.DAT", "ann\r\nbob\r\n");
  folder.Write("LASTCALL.NEW", "ann\r\nbo");  // a crash during a save
  EXPECT_EQ(file.Read(), "ann\r\nbob\r\n");
  EXPECT_TRUE(file.Replace(Appending("cyd")));
  EXPECT_EQ(folder.Read("LASTCALL.DAT"), "ann\r\nbob\r\ncyd\r\n");
  EXPECT_FALSE(folder.Exists("LASTCALL.NEW"));
  EXPECT_FALSE(fs::is_symlink(folder.File("LASTCALL.DAT")));

  fs::create_directory(folder.File("LASTCALL.NEW"));  // the new file cannot be made
  logged.clear();
  SharedFileOptions options;
  options.noun = "the last callers";
  options.log = [this](std::string_view line) { logged.emplace_back(line); };
  EXPECT_GT(RunTimeErrorOf([&] { SharedFile(Path("LASTCALL.DAT"), options).Replace(Appending("dee")); }), 0);
  EXPECT_EQ(folder.Read("LASTCALL.DAT"), "ann\r\nbob\r\ncyd\r\n");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "Cannot remove " + folder.File("LASTCALL.NEW") + ": the last callers is not saved.");
}

}  // namespace
}  // namespace quelm
