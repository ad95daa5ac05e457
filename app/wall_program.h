// The program's top level: the door session around passes of the wall.
#pragma once

namespace quelm {

// The main program: starts the door, runs wall passes until the caller
// chooses EXIT, shows the credits and ends the program with exit code 0.
[[noreturn]] void RunWallProgram();

void HideCursor();
void RestoreCursor();

}  // namespace quelm
