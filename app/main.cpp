// Quelm: a message wall door. It reads no command line: the BBS hands it the
// caller through the drop files and the environment.
#include <memory>
#include <string>

#include "app/wall_program.h"
#include "door/session/door_start.h"
#include "door/terminal/output_device.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/startup_descriptors.h"
#include "platform/terminal_console.h"
#include "platform/termination.h"

namespace {

std::string run_time_report;

// The run time's own report of a run-time error, on the sysop's screen only
// (never on the caller's line), and again on the sysop's terminal once the
// door's screen is gone.
void ReportOnLocalScreen(const char* report) {
  run_time_report = report;
  quelm::WriteLocal("\r\n");
  quelm::WriteLocal(report);
  quelm::WriteLocal("\r\n");
}

}  // namespace

int main() {
  // Before anything is opened: a drop file's comm handle must be one of these.
  quelm::platform::RecordStartupDescriptors();
  quelm::platform::InstallTerminationHandlers();
  std::unique_ptr<quelm::platform::Console> console;
  auto open_console = [&console] {
    console = quelm::platform::OpenConsoleFromEnvironment();
    if (console) quelm::platform::InstallConsole(console.get());
  };
  // Until door start-up knows whose terminal it is, nothing is drawn there.
  if (quelm::platform::ConsoleDependsOnSession()) {
    quelm::platform::DeferConsole(open_console);
  } else {
    open_console();
  }
  const int exit_code = quelm::platform::RunProgram(
      [] {
        quelm::DoorUnitStartUp();
        quelm::RunWallProgram();
      },
      ReportOnLocalScreen);
  quelm::platform::PresentScreen();
  quelm::platform::TheConsole().Restore();
  if (!run_time_report.empty()) quelm::platform::TheConsole().WriteAfterRestore(run_time_report + "\r\n");
  quelm::platform::InstallConsole(nullptr);
  return exit_code;
}
