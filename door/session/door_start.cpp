#include "door/session/door_start.h"

#include <cstdio>

#include "door/core/core_hooks_fill.h"
#include "door/core/data_folder.h"
#include "door/core/door_log.h"
#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/language.h"
#include "door/core/ra_config.h"
#include "door/core/utilities.h"
#include "door/session/drop_files.h"
#include "door/session/external_programs.h"
#include "door/supervision/node_messages.h"
#include "door/supervision/session_clock.h"
#include "door/supervision/status_line.h"
#include "door/supervision/supervision_hooks_fill.h"
#include "door/supervision/sysop_keys.h"
#include "door/terminal/control_codes.h"
#include "door/terminal/fossil.h"
#include "door/terminal/multitasker.h"
#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "door/terminal/terminal_hooks_fill.h"
#include "door/text/text_files.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/file_errors.h"
#include "platform/local_screen.h"
#include "platform/runtime.h"
#include "platform/sysop_report.h"
#include "platform/terminal_console.h"

namespace quelm {

namespace {

// The status page that removes the status line.
constexpr uint8_t kNoStatusLine = 10;
// Prompts for the texts around the sysop's DOS shell.
constexpr int kShellOutPrompt = 72;
constexpr int kShellBackPrompt = 73;

void RunTimeErrorToLog() {
  const std::optional<platform::ErrorAddress> address = platform::ErrorAddressOfEnd();
  if (platform::ExitCode() <= 0 || !address) return;
  char line[96];
  std::snprintf(line, sizeof line, "Runtime error %d at %04X:%04X within door, back to the BBS.",
                platform::ExitCode(), address->segment, address->offset);
  // The run time reports it to the sysop itself; the log gets it with what
  // it was about.
  LogFailure(line, platform::ErrorDetailOfEnd());
}

// A console that waited for the session (the controlling terminal, which is
// also the door's standard input and output) is the sysop's in a local
// session, and in a remote one whose port has a line elsewhere (set by its
// FOSSIL_COM<n>, or named by DOOR32.SYS). A remote caller whose port has no
// line is on that terminal: the local screen is never drawn there, and the
// door stays headless.
void OpenSysopConsole() {
  const bool local = ExitInfo().BaudRate() == 0;
  const std::optional<std::string> line = CallerLineSetting();
  platform::NoteCaller(!local, line);
  if (local || (line && !platform::LineIsControllingTerminal(*line))) platform::OpenDeferredConsole();
}

}  // namespace

// The one place that fills the lower layers' hook tables; each table is
// filled whole, so a slot added to one and not named here stays empty.
void InstallLayerHooks() {
  TerminalHooksToFill() = TerminalHookTable{
      .SessionTick = SessionTick,
      .ShowStatusPage = ShowStatusPage,
      .ShowNodeMessages = ShowNodeMessages,
      .ShowNamedFile = ShowNamedTextFile,
  };
  SupervisionHooksToFill() = SupervisionHookTable{
      .RunSysopCommand = RunExternal,
  };
  CoreHooksToFill() = CoreHookTable{
      .WriteMessageLine = WriteLine,
  };
}

void DoorUnitStartUp() {
  DetectMultitasker();
  platform::SetExitProcedure(DoorExitProcedure);
  DoorState& door = Door();
  std::string home = platform::ProgramPath();
  while (!home.empty() && home.back() != '\\') home.pop_back();
  door.HomeDir = home;
  door.StartDir = platform::CurrentDirectory();
  door.WorkDir = DirectoryName(door.StartDir);
  ResetSysopHooks();
  InstallDefaultSysopKeys();
  InstallTextFileDisplay();
  // The ^X code of the sysop's own text runs its command as the shell and
  // the macros do; the collector itself asks CONFIG.RA whether text may.
  SetDosCommandRunner([](std::string_view command) { RunExternal(command); });
  InstallLayerHooks();
  SetClockFrozen(false);
  door.ComPort = 0;
  door.NodeNumber = 1;
}

void StartDoor() {
  // Start-up reads a dozen files from two or three folders.
  const platform::DirectoryListingsKept listings;
  DoorState& door = Door();
  door.ExitInfoLoaded = false;
  door.DropFileWrittenBack = true;
  door.PortFile = "DORINFO1.DEF";
  door.ConfigRead = false;
  door.ExitInfoPath = door.WorkDir + "EXITINFO.BBS";
  ExitInfo() = ExitInfoRecord{};
  PresetConfigImages(DataFolder());
  // A host that writes a text drop file and no RemoteAccess configuration:
  // the settings stay at their presets.
  const DropFileChoice choice = ChooseDropFile();
  const bool without_config = choice.without_config;
  if (!without_config) DetectRemoteAccess();
  // A RemoteAccess set-up that lost its CONFIG.RA would otherwise run from
  // the DOOR32.SYS (or DOOR.SYS ...) it also writes: without its settings,
  // and with no EXITINFO.BBS written back for it.
  if (without_config && RemoteAccessWithoutItsConfiguration(choice)) EndForMissingConfiguration();
  ReportMissingDataFolder();

  door.DoorActive = true;
  SetCurrentAttribute(7);
  Terminal().CallerAttribute = 7;
  platform::Screen().ClearWindow();

  ReadDropFiles(choice);
  OpenSysopConsole();
  // Without a configuration the built-in prompts are the expected ones, not
  // a missing language file to warn about.
  if (without_config) LanguageOptions().ShowLanguageWarnings = false;
  LoadLanguage();
  door.ShellOutText = "\r\n" + GetPrompt(kShellOutPrompt) + "\r\n";
  door.ShellBackText = "\r\n" + GetPrompt(kShellBackPrompt) + "\r\n";
  door.LocalSession = ExitInfo().BaudRate() == 0;
  OpenCallerLine();
  BindTextDevices();
  SessionTick();
  RedrawStatusPage();
  InstallSessionEventHooks();
  WriteActivity("Using a door created with YARV v3.00");
  TakeGraphicsModeFromExitInfo();
  ClearScreen();
  platform::SessionUnderWay();
}

void DoorExitProcedure() {
  DoorState& door = Door();
  if (door.DoorActive) {
    const uint8_t page = ExitInfo().StatusPage();
    ShowStatusPage(kNoStatusLine);
    ExitInfo().SetStatusPage(page);
    RunTimeErrorToLog();
    const bool carrier_gone = !door.LocalSession && !CarrierPresent();
    if (CarrierPresent()) WaitOutputDrained();
    if (!door.LocalSession) CloseFossil();
    ClosePromptFile();
    // The console bindings come back before the write-back: the line is
    // closed, so its failure message is for the sysop alone, and written
    // through the door's device it would poll keys, where the closed line
    // reads as a lost carrier and ends the program halfway through the
    // message, with a false "Carrier lost." in the BBS log.
    RestoreConsoleBindings();
    WriteExitInfoAtEnd(carrier_gone);
    DeleteActivity();
  } else {
    // A run-time error before the door was active (a configuration that
    // opens but cannot be read) is a start-up failure, logged like one.
    RunTimeErrorToLog();
  }
  if (!door.StartDir.empty()) {
    platform::FailOnError(platform::ChangeDirectory(door.StartDir), QUELM_HERE, door.StartDir);
  }
}

}  // namespace quelm
