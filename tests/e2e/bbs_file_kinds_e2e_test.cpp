// The BBS's records and settings that are FIFOs or devices, at the built
// door with a caller on a socket: each counts as a missing file, the log
// names it, and the session goes on as it does without that file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/caller.h"
#include "support/demo_bbs_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

using namespace std::chrono_literals;
using test::DoorProcess;
using test::RemoteCaller;
using test::ScreenDump;

size_t Count(const std::string& haystack, const std::string& text) {
  size_t count = 0;
  for (size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + 1)) ++count;
  return count;
}

class BbsFileKindsRunTest : public test::DemoBbsRun {};

// MODEM.RA is a FIFO whose writer never writes, USERON.BBS leads to
// /dev/zero. Before, the door's start waited for ever on the first (deaf to
// SIGTERM and the hang-up) and never got past the second; now the caller
// reaches the menu and leaves, and the log names each file once.
TEST_F(BbsFileKindsRunTest, AFifoOrADeviceAsABbsFileIsAMissingFile) {
  options_.remote = true;
  ASSERT_NO_FATAL_FAILURE(MakeBbs());
  for (const char* name : {"MODEM.RA", "USERON.BBS"}) std::filesystem::remove(bbs_.File(name));
  ASSERT_EQ(mkfifo(bbs_.File("MODEM.RA").c_str(), 0600), 0);
  const int writer = open(bbs_.File("MODEM.RA").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  std::filesystem::create_symlink("/dev/zero", bbs_.File("USERON.BBS"));
  std::unique_ptr<RemoteCaller> caller = RemoteCaller::OnSocketPair();
  std::unique_ptr<DoorProcess> door = StartFor(*caller, Run(Environment("fd:3")));
  WaitForScreen(
      *door, *caller,
      [](const ScreenDump& d) {
        for (int row = 1; row <= 25; ++row) {
          if (d.RowText(row).find("NEW LINE") != std::string::npos) return true;
        }
        return false;
      },
      "the menu");
  bool ended = false;
  for (int attempt = 0; attempt < 20 && !ended; ++attempt) {
    caller->Send("\r");
    if (const std::optional<int> code = caller->WaitForExit(*door, 1s)) {
      EXPECT_EQ(*code, 0);
      ended = true;
    }
  }
  close(writer);
  EXPECT_TRUE(ended) << "the door did not end";
  const std::string log = bbs_.Read("RA.LOG");
  EXPECT_EQ(Count(log, bbs_.File("MODEM.RA") + " is a FIFO or pipe, not a regular file: not used."), 1u) << log;
  EXPECT_EQ(Count(log, bbs_.File("USERON.BBS") + " is a device, not a regular file: not used."), 1u) << log;
}

}  // namespace
}  // namespace quelm
