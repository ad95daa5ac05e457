/*
 * Keeps one hook table behind a read-only and a writable accessor.
 */
#include "door/terminal/terminal_hooks.h"

#include "door/terminal/terminal_hooks_fill.h"

namespace quelm {

namespace {

// Constant-initialized: slots are null before any constructor runs.
TerminalHookTable table;

}  // namespace

const TerminalHookTable& TerminalHooks() { return table; }

TerminalHookTable& TerminalHooksToFill() { return table; }

}  // namespace quelm
