#include "app/wall_program.h"

#include <optional>

#include "app/menu.h"
#include "app/wall_file.h"
#include "app/wall_screen.h"
#include "door/session/door_start.h"
#include "door/terminal/colour.h"
#include "door/terminal/key_input.h"
#include "door/terminal/screen.h"
#include "platform/local_screen.h"
#include "platform/memory.h"
#include "platform/runtime.h"

namespace quelm {

namespace {

void ShowCredits() {
  struct Credit {
    uint8_t column, row, final_colour;
    const char* text;
  };
  static constexpr Credit kCredits[] = {
      {1, 1, colour::kRed, "ZuK!Quelm vi.2"},
      {18, 1, colour::kGreen, "Coded By TuRBaLoGiK"},
      {1, 2, colour::kLightGrey, "Another ZuK Production"},
  };
  for (const Credit& credit : kCredits) {
    FlashWrite(credit.column, credit.row, colour::kDarkGrey, colour::kWhite, credit.final_colour, 30, credit.text);
  }
}

// One pass: the wall as the file holds it now, the menu, perhaps a new line.
// True when the caller chose EXIT.
bool RunWallPass() {
  LoadWall();
  DrawWallScreen();
  ListWallLines();
  // The door now waits for the caller, on every node at once.
  platform::ReturnFreedMemory();
  if (RunMenuBar() == MenuChoice::kExit) return true;
  if (const std::optional<NewWallLine> line = EnterNewLine()) {
    AddLineToWallFile(line->text, line->colour);
  }
  return false;
}

}  // namespace

// The local cursor shape is the console's; the mouse has nothing to reset.
void HideCursor() { platform::Screen().SetCursorVisible(false); }
void RestoreCursor() { platform::Screen().SetCursorVisible(true); }

void RunWallProgram() {
  ResetWallLines();
  HideCursor();
  StartDoor();
  ClearScreen();
  while (!RunWallPass()) {
  }
  SetTextBackground(colour::kBlack);
  ClearScreen();
  ShowCredits();
  DoorDelay(800);
  RestoreCursor();
  platform::Halt(0);
}

}  // namespace quelm
