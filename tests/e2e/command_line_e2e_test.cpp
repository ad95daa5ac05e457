// The three programs' command lines as a sysop types them: --help and
// --version answer on standard output with exit code 0 and leave no file
// behind; the tools refuse an option they do not know with their usage.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/wall_checks.h"

namespace quelm {
namespace {

struct ProgramAnswer {
  int status = -1;
  std::string output;  // standard output
  std::string errors;  // standard error
};

std::string ReadAll(int descriptor) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = read(descriptor, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
  return bytes;
}

// Runs the program in the folder with nothing set up (no environment of
// the BBS, standard input /dev/null) and collects both output streams.
ProgramAnswer RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& folder) {
  int output[2];
  int errors[2];
  if (pipe(output) != 0 || pipe(errors) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal: the test's own is never drawn on
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(output[1], 1);
    dup2(errors[1], 2);
    if (chdir(folder.c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/bin:/bin";
    char* environment[] = {path, nullptr};
    execve(program.c_str(), argv.data(), environment);
    _exit(127);
  }
  close(output[1]);
  close(errors[1]);
  ProgramAnswer answer;
  // Both pipes are small next to a pipe's buffer, so reading one after the
  // other cannot block the program.
  answer.output = ReadAll(output[0]);
  answer.errors = ReadAll(errors[0]);
  close(output[0]);
  close(errors[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return answer;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* directory = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(directory)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(directory);
  }
  return names;
}

struct ProgramCase {
  const char* name;  // as --version names it
  std::string binary;
  std::vector<const char*> help_options;
};

void PrintTo(const ProgramCase& program, std::ostream* out) { *out << program.name; }

class CommandLineTest : public ::testing::TestWithParam<ProgramCase> {
 protected:
  // The door installed in a folder of its own, where it would keep its log
  // and wall; the tools run from the build.
  std::string Program() {
    return std::string(GetParam().name) == "quelm" ? test::InstallDoor(bbs_) : GetParam().binary;
  }

  // Nothing but the program itself in the door's folder and the current one.
  void ExpectNoFilesMade() {
    EXPECT_EQ(FilesIn(bbs_.path()).size(), std::string(GetParam().name) == "quelm" ? 1u : 0u)
        << "the folder the program ran in";
    if (std::string(GetParam().name) == "quelm") {
      EXPECT_EQ(FilesIn(bbs_.File("doors")), std::vector<std::string>{"quelm"}) << "the door's folder";
    }
  }

  test::TempDir bbs_;
};

TEST_P(CommandLineTest, VersionIsTheOneVersionOnStandardOutput) {
  const std::string program = Program();
  const ProgramAnswer answer = RunProgram(program, {"--version"}, bbs_.path());
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(answer.output, std::string(GetParam().name) + " " QUELM_VERSION "\n");
  EXPECT_EQ(answer.errors, "");
  ExpectNoFilesMade();
}

TEST_P(CommandLineTest, HelpGoesToStandardOutputAndNamesTheManPage) {
  const std::string program = Program();
  for (const char* option : GetParam().help_options) {
    SCOPED_TRACE(option);
    const ProgramAnswer answer = RunProgram(program, {option}, bbs_.path());
    EXPECT_EQ(answer.status, 0);
    EXPECT_NE(answer.output.find(std::string(GetParam().name) + "(1)"), std::string::npos) << answer.output;
    EXPECT_EQ(answer.errors, "");
  }
  ExpectNoFilesMade();
}

INSTANTIATE_TEST_SUITE_P(Programs, CommandLineTest,
                         ::testing::Values(ProgramCase{"quelm", "", {"--help"}},
                                           ProgramCase{"quelm-inspect", QUELM_INSPECT_BINARY, {"--help", "-h"}},
                                           ProgramCase{"quelm-demo-bbs", QUELM_DEMO_BBS_BINARY, {"--help", "-h"}},
                                           ProgramCase{
                                               "quelm-wall", QUELM_BUILD_DIRECTORY "/quelm-wall", {"--help", "-h"}}),
                         [](const ::testing::TestParamInfo<ProgramCase>& program) {
                           std::string name = program.param.name;
                           std::erase(name, '-');
                           return name;
                         });

TEST(DoorCommandLineTest, TheHelpNamesTheEnvironment) {
  test::TempDir bbs;
  const ProgramAnswer answer = RunProgram(test::InstallDoor(bbs), {"--help"}, bbs.path());
  for (const char* variable : {"RA", "FOSSIL_COM<n>", "DOOR32", "DOS_DRIVE_<letter>", "DOOR_CONSOLE", "COMSPEC"}) {
    EXPECT_NE(answer.output.find(std::string("  ") + variable + " "), std::string::npos) << variable;
  }
  EXPECT_NE(answer.output.find("README"), std::string::npos);
}

// Hosts pass doors arguments of their own: anything but a lone --help or
// --version starts the door as ever (here, with nothing set up, its
// start-up failure).
TEST(DoorCommandLineTest, AnyOtherCommandLineIsIgnored) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--help", "1"}, {"--version", "--help"}, {"-h"}, {"/N1", "38400"}}) {
    SCOPED_TRACE(arguments[0] + " (" + std::to_string(arguments.size()) + " arguments)");
    test::TempDir bbs;
    const ProgramAnswer answer = RunProgram(test::InstallDoor(bbs), arguments, bbs.path());
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.output, "");
    EXPECT_TRUE(bbs.Exists("doors/YARV.LOG")) << "the door ran";
  }
}

TEST(ToolCommandLineTest, AnUnknownOptionGetsTheUsageAndExitCodeTwo) {
  struct Case {
    std::string binary;
    std::vector<std::string> arguments;
  };
  test::TempDir folder;
  for (const Case& c :
       {Case{QUELM_INSPECT_BINARY, {"--frobnicate"}}, Case{QUELM_INSPECT_BINARY, {"-x", "CONFIG.RA"}},
        Case{QUELM_DEMO_BBS_BINARY, {"--frobnicate"}}, Case{QUELM_DEMO_BBS_BINARY, {"demo", "--local"}}}) {
    SCOPED_TRACE(c.binary + " " + c.arguments[0]);
    const ProgramAnswer answer = RunProgram(c.binary, c.arguments, folder.path());
    EXPECT_EQ(answer.status, 2);
    EXPECT_TRUE(answer.errors.starts_with("usage: ")) << answer.errors;
    EXPECT_EQ(answer.output, "");
  }
  EXPECT_TRUE(FilesIn(folder.path()).empty()) << "no demo BBS made";
}

}  // namespace
}  // namespace quelm
