/*
 * Runs a table row through a freshly reset door and compares what the caller was sent and what the
 * local screen holds with the row's expectations. Check takes the outcome of one whole write as
 * the reference for the split runs. The door units and the screen are shared between runs, so Run
 * resets the units before it writes.
 */
#include "support/output_device_table.h"

#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "platform/local_screen.h"

namespace quelm::test {

std::string TrimmedRow(int row) {
  std::string text = ScreenRow(row);
  // On a blank row the search gives npos, and npos + 1 is 0, so the whole row is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

PipelineOutcome PipelineTest::Run(const PipelineCase& c, const std::vector<std::string>& writes) {
  ResetDoorUnits();
  ActivateDoor(c.caller, c.status_page);
  if (c.prepare) c.prepare();
  // Drops what activation and prepare sent, so the outcome's sent bytes come from the writes.
  fakes.line.TakeSent();
  for (const std::string& piece : writes) Write(piece);
  return Outcome();
}

PipelineOutcome PipelineTest::Outcome() {
  PipelineOutcome outcome;
  outcome.sent = fakes.line.TakeSent();
  for (int row = 1; row <= platform::kScreenRows; ++row) outcome.rows.push_back(TrimmedRow(row));
  const platform::LocalScreen& screen = platform::Screen();
  outcome.column = screen.CursorColumn();
  outcome.row = screen.CursorRow();
  outcome.attribute = CurrentAttribute();
  outcome.caller_attribute = Terminal().CallerAttribute;
  outcome.insert_mode = Terminal().InsertMode;
  for (const platform::Cell& cell : screen.cells()) outcome.attributes.push_back(cell.attribute);
  return outcome;
}

void PipelineTest::Check(const PipelineCase& c) {
  SCOPED_TRACE(c.name);
  const PipelineOutcome whole = Run(c, {c.written});
  if (c.sent) {
    EXPECT_EQ(whole.sent, *c.sent);
  }
  for (const auto& [row, text] : c.rows) {
    EXPECT_EQ(whole.rows[static_cast<size_t>(row - 1)], text) << "row " << row;
  }
  if (c.cursor) {
    EXPECT_EQ(std::make_pair(whole.column, whole.row), *c.cursor);
  }
  if (c.attribute) {
    EXPECT_EQ(int{whole.attribute}, int{*c.attribute});
  }
  if (c.caller_attribute) {
    EXPECT_EQ(int{whole.caller_attribute}, int{*c.caller_attribute});
  }
  // Read from the live screen, so this must come before the split runs redraw it.
  for (const CellExpectation& cell : c.cells) {
    const platform::Cell& actual = platform::Screen().At(cell.column, cell.row);
    EXPECT_EQ(actual.character, static_cast<uint8_t>(cell.character)) << "cell " << cell.column << "," << cell.row;
    EXPECT_EQ(int{actual.attribute}, int{cell.attribute}) << "cell " << cell.column << "," << cell.row;
  }
  if (!c.split) return;
  // Both pieces stay non-empty: "abc" is tried as "a" + "bc" and "ab" + "c", while a text of one
  // byte or none has no split.
  for (size_t at = 1; at < c.written.size(); ++at) {
    const PipelineOutcome split = Run(c, {c.written.substr(0, at), c.written.substr(at)});
    EXPECT_TRUE(split == whole) << "split after byte " << at << ": sent \"" << split.sent << "\"";
  }
}

}  // namespace quelm::test
