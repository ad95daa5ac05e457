// The door as a packager installs it: `cmake --install` into a scratch
// prefix, the demo BBS made by the installed tool, and the door started
// through the bin/ link a sysop puts on the PATH. The wall lies in the data
// folder: the one QUELM_DATA names, else (a build for no folder of its own,
// as this one) the program's own folder, never beside the link.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

using namespace std::chrono_literals;
using test::DoorProcess;

int RunCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

unsigned PermissionsOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

class InstalledDoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunCommand("'" QUELM_CMAKE_COMMAND "' --install '" QUELM_BUILD_DIRECTORY "' --prefix '" + prefix_ +
                         "' >/dev/null"),
              0);
    ASSERT_EQ(RunCommand("'" + prefix_ + "/bin/quelm-demo-bbs' '" + bbs_ + "' >/dev/null"), 0);
    // The umask a sysop's shell or a BBS commonly has, which would leave
    // the files the door makes writable for their owner alone.
    saved_umask_ = umask(022);
  }
  void TearDown() override { umask(saved_umask_); }

  // Runs the installed door at the local keyboard and adds a line.
  void AddLine(const std::vector<std::string>& environment, const std::string& text) {
    DoorProcess::Options options;
    options.working_directory = bbs_;
    options.program = prefix_ + "/bin/quelm";
    options.environment = environment;
    options.environment.push_back("RA=" + bbs_);
    DoorProcess door(options);
    const auto at_menu = [&] {
      const auto dump = door.Dump();
      return dump && dump->RowText(22).find("         EXIT         ") != std::string::npos;
    };
    ASSERT_TRUE(door.WaitUntil(at_menu, 20s)) << test::ScreenText(door.Dump());
    door.TypeOnConsole("\x1b[D\r");  // NEW LINE
    ASSERT_TRUE(door.WaitUntil(
        [&] {
          auto d = door.Dump();
          return d && d->RowText(11).find("Enter Line") != std::string::npos;
        },
        10s));
    door.TypeOnConsole(text + "\r3\r");
    ASSERT_TRUE(door.WaitUntil(
        [&] { return at_menu() && door.Dump()->RowText(9).find(text.substr(0, 20)) != std::string::npos; }, 20s));
    door.TypeOnConsole("\r");
    EXPECT_EQ(door.WaitForExit(20s), 0);
  }

  test::TempDir root_;
  const std::string prefix_ = root_.File("usr");
  const std::string bbs_ = root_.File("bbs");
  mode_t saved_umask_ = 0;
};

TEST_F(InstalledDoorTest, RunsThroughItsLinkAndKeepsTheWallInItsOwnFolder) {
  ASSERT_NO_FATAL_FAILURE(AddLine({}, "from the installed door"));
  EXPECT_EQ(root_.Read("usr/lib/quelm/QUELM.DAT"), "3:from the installed door\r\n");
  EXPECT_FALSE(root_.Exists("usr/bin/QUELM.DAT"));
}

// The wall, its lock and the preset log in the folder QUELM_DATA names,
// made group-writable whatever the umask, so that a first run by another
// member of the folder's group (root, say) locks nobody out.
TEST_F(InstalledDoorTest, KeepsItsFilesInTheDataFolderGroupWritable) {
  const std::string data = root_.File("data");
  ASSERT_EQ(mkdir(data.c_str(), 02775), 0);
  ASSERT_NO_FATAL_FAILURE(AddLine({"QUELM_DATA=" + data}, "kept in the data folder"));
  EXPECT_EQ(root_.Read("data/QUELM.DAT"), "3:kept in the data folder\r\n");
  EXPECT_EQ(PermissionsOf(data + "/QUELM.DAT"), 0664u);
  EXPECT_EQ(PermissionsOf(data + "/QUELM.LCK"), 0664u);
  EXPECT_FALSE(root_.Exists("usr/lib/quelm/QUELM.DAT"));
  EXPECT_FALSE(root_.Exists("usr/lib/quelm/QUELM.LCK"));

  // The log written before a CONFIG.RA names one: a headless door32 host
  // whose DOOR32.SYS is damaged.
  const std::string node = root_.File("node");
  ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
  root_.Write("node/door32.sys", "2\r\n3\r\n");
  DoorProcess::Options options;
  options.working_directory = node;
  options.program = prefix_ + "/bin/quelm";
  options.environment = {"QUELM_DATA=" + data, "DOOR_CONSOLE=none"};
  options.console = false;
  DoorProcess door(options);
  EXPECT_EQ(door.WaitForExit(20s), 0);
  EXPECT_NE(root_.Read("data/YARV.LOG").find("DOOR32.SYS is damaged"), std::string::npos);
  EXPECT_EQ(PermissionsOf(data + "/YARV.LOG"), 0664u);
  EXPECT_FALSE(root_.Exists("usr/lib/quelm/YARV.LOG"));
}

// A data folder that is not there: the log names it, and the door ends
// with the run-time error of the wall it cannot make (3, path not found).
TEST_F(InstalledDoorTest, AMissingDataFolderIsNamedInTheLog) {
  DoorProcess::Options options;
  options.working_directory = bbs_;
  options.program = prefix_ + "/bin/quelm";
  options.environment = {"RA=" + bbs_, "QUELM_DATA=" + root_.File("no/such/folder")};
  DoorProcess door(options);
  EXPECT_EQ(door.WaitForExit(20s), 3);
  EXPECT_NE(root_.Read("bbs/RA.LOG")
                .find("The data folder " + root_.File("no/such/folder") +
                      " (QUELM_DATA) is missing: the wall cannot be kept."),
            std::string::npos)
      << root_.Read("bbs/RA.LOG");
}

}  // namespace
}  // namespace quelm
