/*
 * Sets up a demo BBS in a temporary folder, runs the door in it and steers it through a
 * RemoteCaller. A test may change options_ after SetUp(), then calls MakeBbs(), passes
 * Environment() through Run() to StartFor(), and waits on the screens. The helpers use fatal
 * assertions, which leave only the helper itself, so callers wrap them in ASSERT_NO_FATAL_FAILURE
 * to stop as well.
 */
#include "support/demo_bbs_run.h"

#include <optional>
#include <utility>

#include "support/door_run.h"
#include "support/wall_checks.h"

namespace quelm::test {

void DemoBbsRun::SetUp() { program_ = InstallDoor(bbs_); }

void DemoBbsRun::MakeBbs() {
  std::string error;
  ASSERT_TRUE(MakeDemoBbs(bbs_.path(), options_, &error)) << error;
}

std::vector<std::string> DemoBbsRun::Environment(const DemoBbsOptions& options, std::string_view line) const {
  std::vector<std::string> environment;
  // Drops the line the BBS environment may already name, so the one added below is the only
  // FOSSIL_COM1 and an empty line leaves none.
  for (const std::string& entry : DemoBbsEnvironment(bbs_.path(), options)) {
    if (!entry.starts_with("FOSSIL_COM1=")) environment.push_back(entry);
  }
  if (!line.empty()) environment.push_back("FOSSIL_COM1=" + std::string(line));
  return environment;
}

DoorProcess::Options DemoBbsRun::Run(std::vector<std::string> environment) const {
  DoorProcess::Options run;
  run.working_directory = bbs_.path();
  run.program = program_;
  run.environment = std::move(environment);
  return run;
}

std::unique_ptr<DoorProcess> DemoBbsRun::StartFor(RemoteCaller& caller, DoorProcess::Options run) {
  // Must be read before ReleaseDoorEnd(), which turns door_end() into -1.
  run.caller_descriptor = caller.door_end();
  auto door = std::make_unique<DoorProcess>(run);
  caller.ReleaseDoorEnd();
  return door;
}

void DemoBbsRun::WaitForScreen(DoorProcess& door, RemoteCaller& caller,
                               const std::function<bool(const ScreenDump&)>& wanted, const std::string& what) {
  ASSERT_TRUE(caller.WaitUntil(
      door,
      [&] {
        auto dump = door.Dump();
        return dump && wanted(*dump);
      },
      kScreenWait))
      << "the local screen never showed " << what << ScreenText(door.Dump());
}

void DemoBbsRun::ExpectCallerSees(DoorProcess& door, RemoteCaller& caller,
                                  const std::function<bool(const ScreenDump&)>& wanted, const std::string& what) {
  // Kept outside the condition so the checks after the wait judge the last dump taken. They, not
  // the wait's result, tell a local screen that never came from a caller's screen that differs.
  std::optional<ScreenDump> dump;
  caller.WaitUntil(
      door,
      [&] {
        dump = door.Dump();
        return dump && wanted(*dump) && CallerShowsScreen(caller.screen(), *dump, 23);
      },
      kScreenWait);
  ASSERT_TRUE(dump && wanted(*dump)) << "the local screen never showed " << what << ScreenText(dump);
  EXPECT_TRUE(CallerShowsScreen(caller.screen(), *dump, 23)) << what;
}

void DemoBbsRun::AddWallLine(DoorProcess& door, RemoteCaller& caller, const std::string& text, int row) {
  using namespace std::string_literals;
  caller.Send("\x1b[D\r");
  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(
      door, caller, [](const ScreenDump& d) { return RowShows(d, 11, "Enter Line"); }, "the entry screen"));
  // The s suffix keeps the NUL: as a plain C string the literal would end after the CR.
  caller.Send(text + "\r\0"s);
  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(
      door, caller, [](const ScreenDump& d) { return RowShows(d, 19, "Choose Color"); }, "the colour choice"));
  caller.Send("14\r");
  const auto shown = [&text, row](const ScreenDump& d) {
    if (row != 0) return RowShows(d, row, text);
    for (int r = 1; r <= 23; ++r) {
      if (RowShows(d, r, text)) return true;
    }
    return false;
  };
  // Waiting for EXIT to be chosen again leaves the menu ready for another AddWallLine().
  ASSERT_NO_FATAL_FAILURE(ExpectCallerSees(
      door, caller, [&shown](const ScreenDump& d) { return ExitChosen(d) && shown(d); }, "the wall with the new line"));
}

}  // namespace quelm::test
