// Reads of files that may be FIFOs, bounded in time.
#include "platform/file_kinds.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"

namespace quelm::platform {
namespace {

// A writer that never stops writing (and never ends) holds a bounded read
// no longer than its bound: the deadline counts while bytes come, not only
// while none do.
TEST(ReadBeforeTest, AWriterThatNeverStopsIsCutOffAtTheDeadline) {
  test::TempDir folder;
  const std::string path = folder.File("DORINFO1.DEF");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    const int fifo = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const std::string block(4096, 'x');
    for (;;) {
      if (write(fifo, block.data(), block.size()) <= 0) _exit(1);
    }
  }
  const pid_t reader = fork();
  if (reader == 0) {
    alarm(10);  // only a bound for a failing test
    DosFile file;
    if (file.Open(DosPath(path), file_mode::kReadDenyWrite, FileKinds::kFilesAndFifos) != kNoError) _exit(2);
    const int64_t deadline = DeadlineAfter(300);
    char bytes[16];
    for (;;) {
      const BoundedRead read = ReadBefore(file, bytes, sizeof bytes, deadline);
      if (read.end == ReadEnd::kTimedOut) _exit(0);
      if (read.end != ReadEnd::kRead || read.count == 0) _exit(3);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the read went on past its bound";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quelm::platform
