/*
 * Holds the one hook table; both accessors return it, one of them read-only.
 */
#include "door/core/core_hooks.h"

#include "door/core/core_hooks_fill.h"

namespace quelm {

namespace {

CoreHookTable table;

}  // namespace

const CoreHookTable& CoreHooks() { return table; }

CoreHookTable& CoreHooksToFill() { return table; }

}  // namespace quelm
