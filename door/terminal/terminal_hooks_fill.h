// The terminal's hook table to fill. Door start-up alone includes this
// (scripts/check-layers.sh fails on any other file that does, or that names
// the accessor), so one search finds what fills each slot.
#pragma once

#include "door/terminal/terminal_hooks.h"

namespace quelm {

TerminalHookTable& TerminalHooksToFill();

}  // namespace quelm
