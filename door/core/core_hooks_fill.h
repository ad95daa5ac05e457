// door/core's hook table to fill. Door start-up alone includes this
// (scripts/check-layers.sh fails on any other file that does, or that names
// the accessor).
#pragma once

#include "door/core/core_hooks.h"

namespace quelm {

CoreHookTable& CoreHooksToFill();

}  // namespace quelm
