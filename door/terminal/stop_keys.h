// The keys that stop the running display (a text file, a lockout screen).
// Empty: no display is stoppable. A set whose first character is NUL: a
// stop key was pressed during output, and the output device writes nothing
// more until the set changes. The set is exact: case matters, so "sS"
// allows both. Also the flush of keys typed ahead, for when a display ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/terminal/key_input.h"

namespace quelm {

// The set is a counted string: longer sets keep their first 255 keys.
constexpr size_t kMostStopKeys = 255;

// The set itself, StopKeys(), is kept by key input (key_input.h), which puts
// it aside while a sysop's hot key runs.
// Empties the set, for a clean start.
void ResetStopKeys();

// Sets the stop keys of the display that starts; then, unless the session
// is local, waits until what is queued for the caller has gone out (or the
// carrier has), so a stop takes effect on what follows.
void SetStopKeys(std::string_view keys);
// Whether the display should stop, without waiting. With no set, whether
// any key is waiting (it stays waiting). With a set, a key that is waiting
// is read: a stop key is put back where it came from and counts; any other
// key, extended keys included, is dropped.
bool StopKeyPressed();
// Waits for a stop key and returns it; output still queued for the caller
// is thrown away and the set is emptied.
uint8_t WaitStopKey();
// Reads and drops every key that is waiting, at either keyboard.
void FlushInput();

}  // namespace quelm
