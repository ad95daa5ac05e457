/*
 * Puts the door's units into a known state for in-process tests and reads the local screen back.
 * ResetDoorUnits() comes first, then ActivateDoor(), since the latter sets only part of the state.
 */
#include "support/door_fixture.h"

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/session/door_reset.h"
#include "door/terminal/fossil.h"
#include "door/terminal/key_input.h"
#include "door/terminal/output_device.h"
#include "platform/local_screen.h"

namespace quelm::test {

void ResetDoorUnits() { ResetAllUnits(); }

void ActivateDoor(Caller caller, uint8_t status_page) {
  DoorState& door = Door();
  door.DoorActive = true;
  door.LocalSession = caller == Caller::kLocal;
  ExitInfo().SetStatusPage(status_page);
  ScreenState& terminal = Terminal();
  // A plain caller gets neither flag, and neither does a local one.
  terminal.Graphics.Ansi = caller == Caller::kAnsi;
  terminal.Graphics.Avatar = caller == Caller::kAvatar;
  terminal.CallerAttribute = 7;
  SetCurrentAttribute(7);
  // A status page below 10 keeps rows 24 and 25 out of the window, which is set before it is
  // cleared.
  if (status_page < 10) platform::Screen().SetWindow({1, 1, 80, 23});
  platform::Screen().ClearWindow();
  SetFossilPort(0);
  BindTextDevices();
}

std::string ScreenRow(int row) {
  std::string text;
  for (int column = 1; column <= platform::kScreenColumns; ++column) {
    // Characters stay single code page 437 bytes, so column n is at index n - 1.
    text.push_back(static_cast<char>(platform::Screen().At(column, row).character));
  }
  return text;
}

uint8_t AttributeAt(int column, int row) {
  const platform::LocalScreen& screen = platform::Screen();
  return screen.At(column, row).attribute;
}

}  // namespace quelm::test
