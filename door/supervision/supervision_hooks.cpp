/*
 * Exposes one hook table through a read-only and a writable accessor.
 */
#include "door/supervision/supervision_hooks.h"

#include "door/supervision/supervision_hooks_fill.h"

namespace quelm {

namespace {

// Its slots are null from program load until filled.
SupervisionHookTable table;

}  // namespace

const SupervisionHookTable& SupervisionHooks() { return table; }

SupervisionHookTable& SupervisionHooksToFill() { return table; }

}  // namespace quelm
