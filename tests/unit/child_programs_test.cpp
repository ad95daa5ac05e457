// The child-program service with real programs: how a command tail is
// split, how the program is found, and what the child gets as its streams
// and descriptors. Each child writes what it saw into a file of the test's
// folder.
#include "platform/child_programs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "support/temp_dir.h"

namespace quelm::platform {
namespace {

using Arguments = std::vector<std::string>;

ChildRun Program(const std::string& program) {
  ChildRun run;
  run.program = program;
  return run;
}

TEST(SplitCommandTailTest, SpacesSeparateAndDoubleQuotesGroup) {
  const struct {
    std::string tail;
    Arguments arguments;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"/C DIR 3", {"/C", "DIR", "3"}},
      {"  two   spaces\tand tab ", {"two", "spaces", "and", "tab"}},
      {"-c \"echo John Smith\"", {"-c", "echo John Smith"}},
      {"a\"b c\"d", {"ab cd"}},
      {"a \"\" b", {"a", "", "b"}},
      {"\"unclosed group", {"unclosed group"}},
      {"C:\\DOORS\\ \"C:\\WITH SPACE\\\"", {"C:\\DOORS\\", "C:\\WITH SPACE\\"}},
      {"it's a;b|c", {"it's", "a;b|c"}},
  };
  for (const auto& [tail, arguments] : cases) EXPECT_EQ(SplitCommandTail(tail), arguments) << tail;
}

TEST(CommandInterpreterTest, ComspecOrTheShell) {
  const char* saved = std::getenv("COMSPEC");
  const std::string kept = saved != nullptr ? saved : "";
  setenv("COMSPEC", "C:\\COMMAND.COM", 1);
  EXPECT_EQ(CommandInterpreter(), "C:\\COMMAND.COM");
  setenv("COMSPEC", "", 1);
  EXPECT_EQ(CommandInterpreter(), "/bin/sh");
  unsetenv("COMSPEC");
  EXPECT_EQ(CommandInterpreter(), "/bin/sh");
  if (saved != nullptr) setenv("COMSPEC", kept.c_str(), 1);
}

class ChildProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(getcwd(saved_cwd_, sizeof saved_cwd_), saved_cwd_);
    ASSERT_EQ(chdir(folder_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(saved_cwd_), 0); }

  // A shell script in the folder, run by its DOS name.
  void Script(const std::string& name, const std::string& body) {
    folder_.Write(name, "#!/bin/sh\n" + body + "\n");
    chmod(folder_.File(name).c_str(), 0755);
  }

  test::TempDir folder_;
  char saved_cwd_[4096]{};
};

TEST_F(ChildProgramsTest, FoundByItsDosPathInAnyCaseWithItsArguments) {
  Script("Show.sh", "for a in \"$@\"; do echo \"[$a]\"; done > seen");
  ChildRun run;
  run.program = folder_.DosDirectory() + "SHOW.SH";
  run.parameters = "one \"two words\" C:\\X";
  const ChildOutcome outcome = TheChildPrograms().Run(run);
  EXPECT_TRUE(outcome.started) << outcome.failure;
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(folder_.Read("seen"), "[one]\n[two words]\n[C:\\X]\n");

  run.program = "show.sh";  // the current folder, as a relative DOS path
  run.parameters = "";
  EXPECT_TRUE(TheChildPrograms().Run(run).started);
  EXPECT_EQ(folder_.Read("seen"), "");
}

TEST_F(ChildProgramsTest, ExitCodeIsReported) {
  Script("fail.sh", "exit 3");
  const ChildOutcome outcome = TheChildPrograms().Run(Program("FAIL.SH"));
  EXPECT_TRUE(outcome.started);
  EXPECT_EQ(outcome.exit_code, 3);
}

// A stopped program (Ctrl-Z) would hold the door for good: it goes on.
TEST_F(ChildProgramsTest, AStoppedProgramGoesOn) {
  Script("stop.sh", "kill -STOP $$; echo went on > seen");
  const ChildOutcome outcome = TheChildPrograms().Run(Program("stop.sh"));
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(folder_.Read("seen"), "went on\n");
}

TEST_F(ChildProgramsTest, ProgramsThatCannotStartSayWhy) {
  folder_.Write("plain.txt", "not a program");
  chmod(folder_.File("plain.txt").c_str(), 0644);
  folder_.Write("garbage", "\x7f\x01\x02 not a program either");
  chmod(folder_.File("garbage").c_str(), 0755);
  const struct {
    std::string program;
    std::string failure;
  } cases[] = {
      {"", "no program named"},
      // Never looked for on PATH: sh is not in the current folder.
      {"sh", "file not found"},
      {"missing\\prog.exe", "path not found"},
      {"Q:\\UNMAPPED.EXE", "path not found"},
      {"plain.txt", "access denied"},
      {"garbage", "not a program file"},
  };
  for (const auto& [program, failure] : cases) {
    const ChildOutcome outcome = TheChildPrograms().Run(Program(program));
    EXPECT_FALSE(outcome.started) << program;
    EXPECT_EQ(outcome.failure, failure) << program;
  }
}

TEST_F(ChildProgramsTest, TheCallersLineReachesTheChildOnlyWhenKept) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // The line's descriptor, as a BBS hands one over (not closed on exec).
  const std::string line = std::to_string(pair[0]);
  Script("fds.sh", "if [ -e /proc/self/fd/" + line + " ]; then echo line; else echo no line; fi > seen\n"
                   "readlink /proc/self/fd/0 >> seen");
  ChildRun run{.program = "fds.sh", .parameters = "", .keep_line = false, .line_descriptors = {pair[0]}};
  EXPECT_TRUE(TheChildPrograms().Run(run).started);
  // No console is installed here, so the streams are /dev/null.
  EXPECT_EQ(folder_.Read("seen"), "no line\n/dev/null\n");
  run.keep_line = true;
  EXPECT_TRUE(TheChildPrograms().Run(run).started);
  EXPECT_EQ(folder_.Read("seen"), "line\n/dev/null\n");
  close(pair[0]);
  close(pair[1]);
}

TEST_F(ChildProgramsTest, ANonBlockingLineIsBlockingForTheChildAndPutBackAfter) {
  int pair[2];
  ASSERT_EQ(pipe(pair), 0);
  fcntl(pair[0], F_SETFL, O_NONBLOCK);
  Script("flags.sh", "grep flags /proc/self/fdinfo/" + std::to_string(pair[0]) + " > seen");
  ChildRun run = Program("flags.sh");
  run.keep_line = true;
  run.line_descriptors = {pair[0]};
  EXPECT_TRUE(TheChildPrograms().Run(run).started);
  // O_NONBLOCK is octal 04000 in the flags the kernel shows.
  const std::string seen = folder_.Read("seen");
  ASSERT_FALSE(seen.empty());
  const long flags = std::strtol(seen.substr(seen.find_first_of("0123456789")).c_str(), nullptr, 8);
  EXPECT_EQ(flags & O_NONBLOCK, 0) << seen;
  EXPECT_NE(fcntl(pair[0], F_GETFL) & O_NONBLOCK, 0);
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
}  // namespace quelm::platform
