// The door's start-up and shutdown.
#pragma once

namespace quelm {

// The framework's unit start-up: the exit procedure, the directories, the
// sysop-key table. Runs before the application's main program.
void DoorUnitStartUp();
// Wires the calls that lower layers make up into the units above them (see
// the README's Layout): the key poll's session tick and status keys, a
// cleared screen's node messages, a whole screen's status page put back, the
// file of a ^K! code, the sysop's commands, and the lowest units' message
// lines. Part of unit start-up, and of the reset that tests start from, so
// the layers are wired alike in both; nothing unwires them.
void InstallLayerHooks();
// Turns the program into a door for the caller the drop files name.
void StartDoor();
// Runs once at every end of the program.
void DoorExitProcedure();

}  // namespace quelm
