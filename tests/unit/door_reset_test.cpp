// The reset that tests start from puts back every piece of state, so that
// what one test leaves cannot reach the next one run in the same process.
#include "door/session/door_reset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "door/core/door_state.h"
#include "door/terminal/fossil.h"
#include "support/door_fixture.h"

namespace quelm {
namespace {

using DoorResetTest = test::DoorTest;

// DOOR32.SYS's comm handle is the line for COM1 when the sysop set none.
TEST_F(DoorResetTest, ForgetsTheLineADropFileNamed) {
  ASSERT_EQ(std::getenv("FOSSIL_COM1"), nullptr);
  SetDefaultCallerLine("fd:5");
  ResetAllUnits();
  Door().ComPort = 1;
  EXPECT_EQ(CallerLineSetting(), std::nullopt);
}

}  // namespace
}  // namespace quelm
