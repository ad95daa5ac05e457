#include "app/wall_program.h"

#include <optional>

#include "app/menu.h"
#include "app/wall_file.h"
#include "app/wall_screen.h"
#include "quelm/door.h"

namespace quelm {

namespace {

using namespace door;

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
  if (RunMenuBar() == MenuChoice::kExit) return true;
  if (const std::optional<NewWallLine> line = EnterNewLine()) {
    AddLineToWallFile(line->text, line->colour);
  }
  return false;
}

// The wall's passes in the door's session, which RunDoor has started.
void RunWall() {
  ClearScreen();
  while (!RunWallPass()) {
  }
  SetTextBackground(colour::kBlack);
  ClearScreen();
  ShowCredits();
  DoorDelay(800);
  ShowCursor();
  Halt(0);
}

}  // namespace

int RunWallDoor() {
  door::DoorOptions options;
  options.before_session = [] {
    ResetWallLines();
    // Hidden before the sysop's screen first shows the door.
    door::HideCursor();
  };
  return door::RunDoor(RunWall, options);
}

}  // namespace quelm
