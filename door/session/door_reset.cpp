/*
 * Brings the door's units back to their starting state in one call. That state lives in the units
 * and not in an object passed in, so they are reset one by one, and a unit that gains state of its
 * own needs its reset added to the list.
 */
#include "door/session/door_reset.h"

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/language.h"
#include "door/core/ra_config.h"
#include "door/session/door_start.h"
#include "door/session/drop_files.h"
#include "door/supervision/node_messages.h"
#include "door/supervision/session_clock.h"
#include "door/supervision/status_line.h"
#include "door/supervision/sysop_keys.h"
#include "door/terminal/ansi_stage.h"
#include "door/terminal/avatar_stage.h"
#include "door/terminal/backquote_codes.h"
#include "door/terminal/control_codes.h"
#include "door/terminal/fossil.h"
#include "door/terminal/key_input.h"
#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "door/terminal/stop_keys.h"
#include "door/text/text_files.h"
#include "platform/local_screen.h"
#include "platform/sysop_report.h"

namespace quelm {

void ResetAllUnits() {
  ResetDoorState();
  ResetDropFiles();
  // The record is overwritten in place with its default field values.
  ExitInfo() = ExitInfoRecord{};
  ResetRaConfig();
  ResetKeyInput();
  ResetSessionClock();
  ResetNodeMessages();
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
  ResetFossil();
  platform::Screen().Reset();
  platform::ResetSysopReport();
  // Comes after the resets, so that none of them can undo the wiring.
  InstallLayerHooks();
}

}  // namespace quelm
