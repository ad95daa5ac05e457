// A test fixture for the door's units: every unit back to its start state,
// fake platform services installed, and the door active for a caller on
// FOSSIL port 0 with the chosen terminal kind.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "door/terminal/screen.h"
#include "support/fakes.h"

namespace quelm::test {

enum class Caller { kLocal, kPlain, kAnsi, kAvatar };

// Puts every unit of the door back to its start state.
void ResetDoorUnits();
// Marks the door active for the given caller: attributes 7, status line off
// (page 10) unless status_page says otherwise, port 0 open.
void ActivateDoor(Caller caller, uint8_t status_page = 10);

// The text of one local screen row (1-based), trailing blanks kept.
std::string ScreenRow(int row);
// The attribute of one local cell.
uint8_t AttributeAt(int column, int row);

class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDoorUnits(); }
  void TearDown() override { ResetDoorUnits(); }
  FakePlatform fakes;
};

}  // namespace quelm::test
