/*
 * Keeps one shared stop-key string and hands it out by reference.
 */
#include "door/supervision/stop_keys.h"

namespace quelm {

namespace {

struct StopKeyState {
  std::string StopKeys;
};

StopKeyState& State() {
  static StopKeyState state;
  return state;
}

}  // namespace

std::string& StopKeys() { return State().StopKeys; }

// Assigns in place, so references from StopKeys stay valid.
void ResetStopKeys() { State() = StopKeyState{}; }

}  // namespace quelm
