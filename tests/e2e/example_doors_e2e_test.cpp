// The example doors as a door author builds them: the framework put in a
// scratch prefix by `cmake --install`, each example built from the copy of
// its source the prefix holds against the prefix alone (find_package(Quelm),
// nothing of the source tree), and started by the installed quelm-demo-bbs
// --door with a caller on a socket.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "support/caller.h"
#include "support/door_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

using test::DoorProcess;
using test::RemoteCaller;

// A setting of the build this test belongs to, from its CMakeCache.txt.
std::string BuildSetting(const std::string& name) {
  std::ifstream cache(QUELM_BUILD_DIRECTORY "/CMakeCache.txt");
  std::string line;
  while (std::getline(cache, line)) {
    if (line.starts_with(name + ":")) return line.substr(line.find('=') + 1);
  }
  return {};
}

// Runs the command with its output in the log; its exit status.
int RunLogged(const std::string& command, const std::string& log) {
  const int status = std::system((command + " >>'" + log + "' 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ExampleDoorsTest : public ::testing::Test {
 protected:
  // The prefix and both examples, once for the tests.
  static void SetUpTestSuite() {
    root_ = new test::TempDir;
    const std::string log = root_->File("build.log");
    const std::string cmake = QUELM_CMAKE_COMMAND;
    built_ = RunLogged("'" + cmake + "' --install '" QUELM_BUILD_DIRECTORY "' --prefix '" + Prefix() + "'", log) == 0;
    // The same compiler, and the sanitizers' run time when the framework was
    // built with them.
    std::string options =
        " -DCMAKE_PREFIX_PATH='" + Prefix() + "' -DCMAKE_CXX_COMPILER='" + BuildSetting("CMAKE_CXX_COMPILER") + "'";
    if (BuildSetting("QUELM_SANITIZE") == "ON") {
      options += " '-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined'";
    }
    for (const char* example : {"hello", "guess"}) {
      if (!built_) break;
      const std::string source = Prefix() + "/share/doc/quelm-dev/examples/" + example;
      const std::string build = root_->File(example);
      built_ = RunLogged("'" + cmake + "' -S '" + source + "' -B '" + build + "'" + options, log) == 0 &&
               RunLogged("'" + cmake + "' --build '" + build + "'", log) == 0;
    }
    if (!built_) build_log_ = root_->Read("build.log");
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(built_) << build_log_; }

  static std::string Prefix() { return root_->File("usr"); }

  // The installed demo BBS made in a node folder of its own and the door
  // started there for a remote caller on a socket.
  std::unique_ptr<DoorProcess> StartUnderDemoBbs(RemoteCaller& caller, const std::string& door_program) {
    DoorProcess::Options run;
    run.working_directory = bbs_.path();
    run.program = Prefix() + "/bin/quelm-demo-bbs";
    run.arguments = {bbs_.File("node"), "--remote", "--line", "fd:3", "--door", door_program};
    run.environment = {"QUELM_DATA=" + bbs_.path()};
    run.caller_descriptor = caller.door_end();
    auto door = std::make_unique<DoorProcess>(run);
    caller.ReleaseDoorEnd();
    return door;
  }

  // Waits until the caller has been sent the text since the offset of
  // what they received.
  static bool WaitForText(DoorProcess& door, RemoteCaller& caller, size_t offset, const std::string& text) {
    return caller.WaitUntil(
        door, [&] { return caller.received().find(text, offset) != std::string::npos; }, test::kScreenWait);
  }

  static test::TempDir* root_;
  static bool built_;
  static std::string build_log_;
  test::TempDir bbs_;
};

test::TempDir* ExampleDoorsTest::root_ = nullptr;
bool ExampleDoorsTest::built_ = false;
std::string ExampleDoorsTest::build_log_;

TEST_F(ExampleDoorsTest, HelloGreetsTheCallerByNameWithTheMinutesLeftAndLeavesAtAKey) {
  auto caller = RemoteCaller::OnSocketPair();
  auto door = StartUnderDemoBbs(*caller, root_->File("hello/hello"));
  ASSERT_TRUE(WaitForText(*door, *caller, 0, "Press any key")) << caller->received();
  EXPECT_EQ(caller->screen().RowText(1).substr(0, 19), "Hello, Demo Caller!");
  EXPECT_EQ(caller->screen().RowText(2).substr(0, 25), "You have 60 minutes left.");
  EXPECT_TRUE(door->running());
  caller->Send("x");
  EXPECT_EQ(caller->WaitForExit(*door, test::kExitWait), 0);
}

// The caller halves the range at each hint, so seven guesses find the
// number; the score lands in the shared list, shown and kept in order, and
// the game in the BBS's log.
TEST_F(ExampleDoorsTest, GuessShowsItsRulesTakesGuessesAndKeepsTheBestScoresInTheSharedFile) {
  bbs_.Write("GUESS.TOP", "1 Lucky Guesser\r\n9 Slow Guesser\r\n");
  auto caller = RemoteCaller::OnSocketPair();
  auto door = StartUnderDemoBbs(*caller, root_->File("guess/guess"));
  ASSERT_TRUE(WaitForText(*door, *caller, 0, "Your guess (1-100): ")) << caller->received();
  EXPECT_NE(caller->received().find("Guess my number: it is from 1 to 100."), std::string::npos);

  int low = 1, high = 100, tries = 0, guess = 0;
  for (bool found = false; !found;) {
    ASSERT_LT(tries, 7) << caller->received();
    guess = (low + high) / 2;
    ++tries;
    const size_t offset = caller->received().size();
    caller->Send(std::to_string(guess) + "\r");
    ASSERT_TRUE(caller->WaitUntil(
        *door,
        [&] {
          const std::string answer = caller->received().substr(offset);
          return answer.find("Higher.") != std::string::npos || answer.find("Lower.") != std::string::npos ||
                 answer.find("Right!") != std::string::npos;
        },
        test::kScreenWait))
        << caller->received();
    const std::string answer = caller->received().substr(offset);
    if (answer.find("Higher.") != std::string::npos) low = guess + 1;
    if (answer.find("Lower.") != std::string::npos) high = guess - 1;
    found = answer.find("Right!") != std::string::npos;
  }
  ASSERT_TRUE(WaitForText(*door, *caller, 0, "Press any key to leave.")) << caller->received();
  caller->Send("x");
  EXPECT_EQ(caller->WaitForExit(*door, test::kExitWait), 0);

  const std::string kept = "1 Lucky Guesser\r\n" + std::to_string(tries) + " Demo Caller\r\n9 Slow Guesser\r\n";
  EXPECT_EQ(bbs_.Read("GUESS.TOP"), kept);
  const std::string shown = caller->received();
  EXPECT_LT(shown.find("Lucky Guesser"), shown.find("Demo Caller", shown.find("Fewest tries:"))) << shown;
  EXPECT_NE(bbs_.Read("node/RA.LOG")
                .find("Demo Caller guessed " + std::to_string(guess) + " in " + std::to_string(tries) + " tries"),
            std::string::npos)
      << bbs_.Read("node/RA.LOG");
}

}  // namespace
}  // namespace quelm
