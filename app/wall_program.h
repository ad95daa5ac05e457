// The program's top level: the door session around passes of the wall.
#pragma once

namespace quelm {

// The main program: runs the door, with wall passes until the caller
// chooses EXIT, then the credits; gives the program's exit code (0 when
// the caller leaves).
int RunWallDoor();

}  // namespace quelm
