// The door's start-up and shutdown.
#pragma once

namespace quelm {

// The framework's unit start-up: the exit procedure, the directories, the
// sysop-key table. Runs before the application's main program.
void DoorUnitStartUp();
// Fills the hook tables through which lower layers call up into the units
// above them (see the README's Layout): TerminalHooks() (the key poll's
// session tick and status keys, a cleared screen's node messages, a whole
// screen's status page put back, the file of a ^K! code),
// SupervisionHooks() (the sysop's commands) and CoreHooks() (the lowest
// units' message lines). The only function that writes them; unit start-up
// and the reset that tests start from both call it, so the layers are wired
// alike in both. The application's replaceable slots (SysopHooks(), the
// text-file display, the ^X command runner) are not among them: unit
// start-up gives them their defaults, and the reset leaves them empty.
void InstallLayerHooks();
// Turns the program into a door for the caller the drop files name.
void StartDoor();
// Runs once at every end of the program.
void DoorExitProcedure();

}  // namespace quelm
