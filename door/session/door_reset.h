// One reset for every unit of the door, so that a test starts clean.
#pragma once

namespace quelm {

// Puts every unit's state back to what it is at program start.
void ResetAllUnits();

}  // namespace quelm
