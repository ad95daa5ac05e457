// A session with nobody on it, for drawing text with the door's own output
// stages where no caller is: a local ANSI session with no line and no
// supervision (clock, carrier, sysop keys), whose local screen is read back
// cell by cell (the wall's web page is made so).
#pragma once

namespace quelm {

// Puts the door's units in that session, from their start state.
void StartOffScreenSession();
// Puts the output device, the screen and the local screen back to theirs.
void EndOffScreenSession();

}  // namespace quelm
