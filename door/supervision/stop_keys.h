// The keys that stop the running display. Empty: no display is stoppable.
// A set whose first character is NUL: a stop key was pressed during output,
// and the output device writes nothing more until the set changes.
#pragma once

#include <string>

namespace quelm {

std::string& StopKeys();
// Empties the set, for a clean start.
void ResetStopKeys();

}  // namespace quelm
