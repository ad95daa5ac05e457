// Table tests for the output pipeline: bytes written through the output
// device, the bytes the caller receives and the local screen they leave.
// Every row is also replayed with the bytes split into two writes at every
// place, which proves that each stage's state carries over between writes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/door_fixture.h"

namespace quelm::test {

struct CellExpectation {
  int column = 1;
  int row = 1;
  char character = ' ';
  uint8_t attribute = 0x07;
};

struct PipelineCase {
  std::string name = {};
  std::string written = {};
  // What the caller receives; not checked when it holds no value.
  std::optional<std::string> sent = {};
  // Local rows (1-based) and their text, trailing blanks dropped.
  std::vector<std::pair<int, std::string>> rows = {};
  std::optional<std::pair<int, int>> cursor = {};  // column, row
  std::optional<uint8_t> attribute = {};           // CurrentAttribute
  std::optional<uint8_t> caller_attribute = {};    // CallerAttribute
  // Local cells that must hold this character and attribute.
  std::vector<CellExpectation> cells = {};
  Caller caller = Caller::kAnsi;
  uint8_t status_page = 10;
  // Runs after the door is activated, before the writes.
  std::function<void()> prepare = {};
  // Replays the row split at every byte (off for what only a whole write
  // does, such as centring).
  bool split = true;
};

// What a run of writes left behind.
struct PipelineOutcome {
  std::string sent;
  std::vector<std::string> rows;  // all 25, trailing blanks dropped
  int column = 0;
  int row = 0;
  uint8_t attribute = 0;
  uint8_t caller_attribute = 0;
  bool insert_mode = false;
  std::vector<uint8_t> attributes;  // every cell's attribute
  bool operator==(const PipelineOutcome&) const = default;
};

// A row of the local screen without its trailing blanks.
std::string TrimmedRow(int row);

class PipelineTest : public DoorTest {
 protected:
  // Resets the units, activates the door for the case and writes each piece
  // as one write request.
  PipelineOutcome Run(const PipelineCase& c, const std::vector<std::string>& writes);
  // What the caller was sent since the last take, and the local screen now.
  PipelineOutcome Outcome();
  // Checks the case's expectations on one whole write, then every split.
  void Check(const PipelineCase& c);
  void CheckAll(const std::vector<PipelineCase>& cases) {
    for (const PipelineCase& c : cases) Check(c);
  }
};

}  // namespace quelm::test
