// The supervising units' hook table to fill. Door start-up alone includes
// this (scripts/check-layers.sh fails on any other file that does, or that
// names the accessor).
#pragma once

#include "door/supervision/supervision_hooks.h"

namespace quelm {

SupervisionHookTable& SupervisionHooksToFill();

}  // namespace quelm
