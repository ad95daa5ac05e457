// The line input device: one line typed at either keyboard, echoed through
// the output device so that the caller and the local screen both see it.
#pragma once

#include <cstddef>
#include <string>

#include "door/terminal/output_device.h"

namespace quelm {

// The input text's buffer holds the line and its CR LF.
constexpr size_t kLineRoom = kTextBufferSize - 2;

// Reads keys until Enter and returns the typed line (without CR LF). Control
// characters and extended keys are ignored, BS takes back the last
// character, and a full line refuses further characters: they are neither
// echoed nor stored.
std::string ReadDeviceLine();

// The same for the plain local console (before the door's devices are bound
// and after they are released): local keys only, echoed on the local screen.
std::string ReadConsoleLine();

}  // namespace quelm
