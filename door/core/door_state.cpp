/*
 * Keeps one DoorState for the program; a reset assigns in place, so references stay valid.
 */
#include "door/core/door_state.h"

namespace quelm {

namespace {
DoorState door_state;
}

DoorState& Door() { return door_state; }
const DoorState& DoorSettings() { return door_state; }

void ResetDoorState() { door_state = DoorState{}; }

}  // namespace quelm
