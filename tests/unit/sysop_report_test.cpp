// What the sysop is told after the end: which lines are kept, and whether
// standard error gets them (never when it is the caller's line).
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/sysop_report.h"

namespace quelm::platform {
namespace {

// Standard error replaced for the test's length.
class StandardErrorAs {
 public:
  explicit StandardErrorAs(int descriptor) : saved_(dup(2)) { dup2(descriptor, 2); }
  ~StandardErrorAs() {
    dup2(saved_, 2);
    close(saved_);
  }
  StandardErrorAs(const StandardErrorAs&) = delete;
  StandardErrorAs& operator=(const StandardErrorAs&) = delete;

 private:
  int saved_;
};

std::string ReadAvailable(int descriptor) {
  fcntl(descriptor, F_SETFL, O_NONBLOCK);
  std::string bytes;
  char buffer[1024];
  for (ssize_t n; (n = read(descriptor, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
  return bytes;
}

class SysopReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSysopReport();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line_), 0);
    ASSERT_EQ(pipe2(journal_, O_CLOEXEC), 0);
  }
  void TearDown() override {
    for (const int descriptor : {line_[0], line_[1], journal_[0], journal_[1]}) close(descriptor);
    for (const char* variable : {"FOSSIL_COM1", "FOSSIL_COM3"}) unsetenv(variable);
    ResetSysopReport();
  }
  std::string LineSetting() const { return "fd:" + std::to_string(line_[0]); }

  int line_[2]{};     // the caller's socket: the door's end, the caller's end
  int journal_[2]{};  // a pipe, as a journal takes standard error
  Console& headless_ = TheConsole();
};

TEST_F(SysopReportTest, StandardErrorGetsTheLinesUnlessItIsTheCallersLine) {
  struct Case {
    const char* name;
    int standard_error;  // 0: the caller's socket, 1: the same under another descriptor, 2: the journal, 3: /dev/null
    const char* variable;
    std::string value;
    std::optional<std::string> noted_line;  // what a drop file named
    bool remote_without_line = false;
    bool callers;
  };
  const std::string socket = LineSetting();
  const Case cases[] = {
      {"the socket FOSSIL_COM1 names", 0, "FOSSIL_COM1", socket, std::nullopt, false, true},
      {"the same socket under another descriptor", 1, "FOSSIL_COM1", socket, std::nullopt, false, true},
      {"the device FOSSIL_COM3 names", 3, "FOSSIL_COM3", "/dev/null,telnet", std::nullopt, false, true},
      {"the socket a drop file named", 0, nullptr, "", socket, false, true},
      {"a journal beside the caller's socket", 2, "FOSSIL_COM1", socket, std::nullopt, false, false},
      // Only the controlling terminal can be a remote caller's without a line.
      {"a journal, the caller without a line", 2, nullptr, "", std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSysopReport();
    KeepForSysop(" \xFE No BBS system detected, halting !");
    if (c.variable != nullptr) setenv(c.variable, c.value.c_str(), 1);
    NoteCaller(c.remote_without_line || c.noted_line, c.noted_line);
    const int other = dup(line_[0]);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int descriptors[] = {line_[0], other, journal_[1], null};
    {
      const StandardErrorAs error(descriptors[c.standard_error]);
      EXPECT_EQ(StandardErrorIsCallersLine(), c.callers);
      WriteSysopReport(headless_);
    }
    close(other);
    close(null);
    if (c.variable != nullptr) unsetenv(c.variable);
    EXPECT_EQ(ReadAvailable(line_[1]), "") << "nothing reaches the caller";
    EXPECT_EQ(ReadAvailable(journal_[0]),
              c.standard_error == 2 ? "\xE2\x96\xA0 No BBS system detected, halting !\n" : "");
  }
}

TEST_F(SysopReportTest, StartUpLinesAreKeptOnlyUntilTheSessionIsUnderWay) {
  KeepStartUpLineForSysop("Carrier lost.");
  EXPECT_EQ(SysopReportLines(), std::vector<std::string>{"Carrier lost."});
  KeepForSysop("The log is not written: /srv/bbs/RA.LOG: Is a directory");
  SessionUnderWay();
  KeepStartUpLineForSysop("Terminated by signal.");
  KeepForSysop("Runtime error 5 at 83A7:008F.");
  KeepForSysop("/srv/bbs/doors/QUELM.LCK: Permission denied");
  KeepForSysop("Runtime error 5 at 83A7:008F.");
  EXPECT_EQ(SysopReportLines(),
            (std::vector<std::string>{"The log is not written: /srv/bbs/RA.LOG: Is a directory",
                                      "Runtime error 5 at 83A7:008F.", "/srv/bbs/doors/QUELM.LCK: Permission denied"}));
}

// Standard error is a pipe whose reader has stopped (a stalled journal):
// the report is offered for a short while and the rest dropped, so the door
// still ends. (Before, the end waited for the reader for ever.)
TEST_F(SysopReportTest, AStandardErrorNobodyReadsNeverHoldsTheEnd) {
  for (int line = 0; line < 2000; ++line) KeepForSysop("line " + std::to_string(line) + std::string(100, '.'));
  const pid_t child = fork();
  if (child == 0) {
    alarm(10);  // only a bound for a failing test
    const StandardErrorAs error(journal_[1]);
    WriteSysopReport(headless_);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the report waited for a reader that never reads";
  const std::string written = ReadAvailable(journal_[0]);
  EXPECT_EQ(written.substr(0, 6), "line 0");
}

TEST_F(SysopReportTest, NothingKeptWritesNothing) {
  {
    const StandardErrorAs error(journal_[1]);
    WriteSysopReport(headless_);
  }
  EXPECT_EQ(ReadAvailable(journal_[0]), "");
}

}  // namespace
}  // namespace quelm::platform
