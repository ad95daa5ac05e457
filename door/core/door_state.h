// The framework's session state that several units read. Each field has one
// owner that writes it; the comment names the owner.
#pragma once

#include <cstdint>
#include <string>

namespace quelm {

struct DoorState {
  // Door start-up and shutdown.
  std::string HomeDir;       // directory of the program file, with trailing backslash
  std::string StartDir;      // current directory at unit start-up
  std::string WorkDir;       // StartDir completed as a directory name
  std::string ExitInfoPath;  // the drop file read and written back
  uint8_t NodeNumber = 1;
  uint8_t ComPort = 0;       // 1 = COM1; from DORINFO1.DEF
  bool DoorActive = false;   // door start-up has bound the devices
  bool LocalSession = false; // the caller sits at the local keyboard
  bool ExitInfoLoaded = false;
  // The session's drop file is EXITINFO.BBS, which is read again and
  // written back; false for one that has no write-back (every text format).
  bool DropFileWrittenBack = true;
  // The drop file that named the COM port, for the message when it has no line.
  std::string PortFile = "DORINFO1.DEF";
  std::string ShellOutText;
  std::string ShellBackText;

  // The BBS's configuration.
  std::string SystemDir;     // the BBS's system directory, with trailing backslash
  bool BbsFound = false;
  bool ConfigRead = false;   // CONFIG.RA was read into its image

  // Drop files.
  int32_t UserOnIndex = -1;  // the caller's record in USERON.BBS, -1 = none
};

// For the door's writers: door/core and door/session (start-up, the drop
// files, the configuration and the language), and the tests.
DoorState& Door();
// For every other unit, which only reads it (scripts/check-layers.sh fails
// on Door() in door/terminal, door/supervision, door/text, app/ and tools/).
const DoorState& DoorSettings();
// Puts the door state back to its start values, for tests.
void ResetDoorState();

}  // namespace quelm
