#include "door/terminal/terminal_hooks.h"

namespace quelm {

TerminalHookTable& TerminalHooks() {
  static TerminalHookTable table;
  return table;
}

}  // namespace quelm
