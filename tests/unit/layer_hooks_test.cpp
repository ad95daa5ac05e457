// The lower layers' hook tables: the reset that tests start from fills them
// as unit start-up does (InstallLayerHooks), every slot of every table, so a
// slot added to a table and left out of start-up shows here.
#include <gtest/gtest.h>

#include "door/core/core_hooks.h"
#include "door/supervision/supervision_hooks.h"
#include "door/terminal/terminal_hooks.h"
#include "support/door_fixture.h"

namespace quelm {
namespace {

using LayerHooksTest = test::DoorTest;

TEST_F(LayerHooksTest, TheResetFillsEverySlot) {
  const TerminalHookTable& terminal = TerminalHooks();
  const SupervisionHookTable& supervision = SupervisionHooks();
  const CoreHookTable& core = CoreHooks();
  const struct {
    const char* slot;
    bool filled;
  } slots[] = {
      {"TerminalHooks().SessionTick", terminal.SessionTick != nullptr},
      {"TerminalHooks().ShowStatusPage", terminal.ShowStatusPage != nullptr},
      {"TerminalHooks().ShowNodeMessages", terminal.ShowNodeMessages != nullptr},
      {"TerminalHooks().ShowNamedFile", terminal.ShowNamedFile != nullptr},
      {"SupervisionHooks().RunSysopCommand", supervision.RunSysopCommand != nullptr},
      {"CoreHooks().WriteMessageLine", core.WriteMessageLine != nullptr},
  };
  for (const auto& slot : slots) EXPECT_TRUE(slot.filled) << slot.slot;
  // Every slot is named above: a table that grows makes its size change.
  EXPECT_EQ(sizeof(TerminalHookTable), 4 * sizeof(void (*)()));
  EXPECT_EQ(sizeof(SupervisionHookTable), 1 * sizeof(void (*)()));
  EXPECT_EQ(sizeof(CoreHookTable), 1 * sizeof(void (*)()));
}

}  // namespace
}  // namespace quelm
