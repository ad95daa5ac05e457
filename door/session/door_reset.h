// One reset for every unit of the door, so that a test starts clean.
#pragma once

namespace quelm {

// Puts every unit's state back to what it is at program start, and wires
// the lower layers' hook tables as unit start-up does (InstallLayerHooks).
// The application's replaceable slots stay empty: start-up's defaults for
// them (the sysop's keys, the text-file display, the ^X runner, the time and
// inactivity hooks) are for a running door.
void ResetAllUnits();

}  // namespace quelm
