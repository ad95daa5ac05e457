// The door's start-up and shutdown.
#pragma once

namespace quelm {

// The framework's unit start-up: the exit procedure, the directories, the
// sysop-key table. Runs before the application's main program.
void DoorUnitStartUp();
// Turns the program into a door for the caller the drop files name.
void StartDoor();
// Runs once at every end of the program.
void DoorExitProcedure();

}  // namespace quelm
