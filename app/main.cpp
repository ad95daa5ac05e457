// Quelm: a message wall door. It reads no command line: the BBS hands it the
// caller through the drop files and the environment.
#include <cstdio>

#include "app/wall_program.h"
#include "door/session/door_start.h"
#include "platform/console.h"
#include "platform/runtime.h"

int main() {
  const int exit_code = quelm::platform::RunProgram([] {
    quelm::DoorUnitStartUp();
    quelm::RunWallProgram();
  });
  quelm::platform::PresentScreen();
  return exit_code;
}
