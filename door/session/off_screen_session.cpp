#include "door/session/off_screen_session.h"

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/terminal/fossil.h"
#include "door/terminal/key_input.h"
#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "door/terminal/stop_keys.h"
#include "platform/local_screen.h"

namespace quelm {

void StartOffScreenSession() {
  ResetDoorState();
  ResetScreenState();
  ResetOutputDevice();
  ResetKeyInput();
  ResetStopKeys();
  platform::Screen().Reset();
  // No session hooks: nothing to supervise (clock, carrier, sysop keys) and
  // nothing but drawing may happen.
  ExitInfo() = ExitInfoRecord{};
  ExitInfo().SetTimeLeft(60);
  ExitInfo().SetStatusPage(10);  // no status line: the whole screen
  Door().DoorActive = true;
  Door().LocalSession = true;
  Terminal().Graphics.Ansi = true;
  Terminal().CallerAttribute = 7;
  SetCurrentAttribute(7);
  SetFossilPort(kNoFossilPort);
  BindTextDevices();
}

void EndOffScreenSession() {
  RestoreConsoleBindings();
  ResetOutputDevice();
  ResetScreenState();
  platform::Screen().Reset();
}

}  // namespace quelm
