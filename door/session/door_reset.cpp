#include "door/session/door_reset.h"

#include "door/session/door_start.h"
#include "door/session/door_state.h"
#include "door/session/drop_files.h"
#include "door/session/exit_info.h"
#include "door/session/ra_config.h"
#include "door/supervision/key_input.h"
#include "door/supervision/session_clock.h"
#include "door/supervision/status_line.h"
#include "door/supervision/stop_keys.h"
#include "door/supervision/sysop_keys.h"
#include "door/terminal/ansi_stage.h"
#include "door/terminal/avatar_stage.h"
#include "door/terminal/backquote_codes.h"
#include "door/terminal/fossil.h"
#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "door/text/control_codes.h"
#include "door/text/language.h"
#include "door/text/text_files.h"
#include "platform/local_screen.h"

namespace quelm {

void ResetAllUnits() {
  ResetDoorState();
  ResetDropFiles();
  ExitInfo() = ExitInfoRecord{};
  ResetRaConfig();
  ResetKeyInput();
  ResetSessionClock();
  ResetStatusLine();
  ResetStopKeys();
  ResetSysopHooks();
  ResetAnsiStage();
  ResetAvatarStage();
  ResetBackquoteCodes();
  ResetControlCodes();
  ResetTextFiles();
  ResetOutputDevice();
  ResetScreenState();
  ResetLanguage();
  SetFossilPort(kNoFossilPort);
  platform::Screen().Reset();
  InstallLayerHooks();
}

}  // namespace quelm
