#include "quelm/door.h"

#include <memory>
#include <string_view>

#include "door/session/door_start.h"
#include "door/terminal/output_device.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "platform/startup_descriptors.h"
#include "platform/sysop_report.h"
#include "platform/terminal_console.h"
#include "platform/termination.h"

namespace quelm::door {

namespace {

// The run time's own report of a run-time error and what it was about, on
// the sysop's screen only (never on the caller's line), and again on the
// sysop's terminal once the door's screen is gone.
void ReportOnLocalScreen(const char* report) {
  const std::string_view detail = platform::ErrorDetailOfEnd();
  WriteLocal("\r\n");
  WriteLocal(report);
  WriteLocal("\r\n");
  platform::KeepForSysop(report);
  if (detail.empty()) return;
  WriteLocal(detail);
  WriteLocal("\r\n");
  platform::KeepForSysop(detail);
}

}  // namespace

int RunDoor(const std::function<void()>& body, const DoorOptions& options) {
  platform::MakeLastingAllocationsNow();
  // Before anything is opened: a drop file's comm handle must be one of these.
  platform::RecordStartupDescriptors();
  platform::InstallTerminationHandlers();
  std::unique_ptr<platform::Console> console;
  auto open_console = [&console] {
    console = platform::OpenConsoleFromEnvironment();
    if (console) platform::InstallConsole(console.get());
  };
  // Until door start-up knows whose terminal it is, nothing is drawn there.
  if (platform::ConsoleDependsOnSession()) {
    platform::DeferConsole(open_console);
  } else {
    open_console();
  }
  const int exit_code = platform::RunProgram(
      [&body, &options] {
        DoorUnitStartUp();
        if (options.before_session) options.before_session();
        StartDoor();
        body();
      },
      ReportOnLocalScreen);
  platform::PresentScreen();
  platform::TheConsole().Restore();
  // Why the door ended, where the sysop reads it now that the terminal is
  // back; the exit code stays what the end gave.
  platform::WriteSysopReport(platform::TheConsole());
  platform::InstallConsole(nullptr);
  // The opener holds this call's console: a start that never opened it
  // leaves nothing behind.
  platform::DeferConsole(nullptr);
  return exit_code;
}

void Halt(int exit_code) { platform::Halt(exit_code); }

void RunError(int error_number, std::string detail, const char* file, int line) {
  platform::RunError(error_number, platform::SourceAddress(file, line), std::move(detail));
}

}  // namespace quelm::door
